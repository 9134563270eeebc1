// The file that replaces its target whole or not at all (`replacement_file`, `replace_file`).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform_descriptors.h"
#include "platform_files.h"

namespace relalg {

namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

// The folder part of `path` with its separator ("" for a bare name), and the name after it.
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string name_of(const std::string& path) {
  const size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name for a new file beside `target` that no other run is likely to pick at the same time:
// ".NAME." and a number from the clock, the process and `salt` (the writer and its attempt, so
// that two writers of one process at one tick, or one writer trying again, pick apart).
[[maybe_unused]] std::string fresh_name(const std::string& target, uint64_t salt) {
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  x ^= (salt + 1) * 0x9E3779B97F4A7C15u;
#if !defined(_WIN32) && !defined(__wasi__)
  x ^= static_cast<uint64_t>(getpid()) << 32;
#elif defined(_WIN32)
  x ^= static_cast<uint64_t>(GetCurrentProcessId()) << 32;
#endif
  x ^= x >> 29;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(x));
  return folder_of(target) + "." + name_of(target) + "." + hex + ".tmp";
}

// Opens a file that must not exist yet, for writing.
[[maybe_unused]] int open_new(const std::string& path) {
#ifdef _WIN32
  return _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
}

// Opens `path` for writing: with `empty`, created or emptied; otherwise as it is (a stream).
int open_plain(const std::string& path, bool empty) {
#ifdef _WIN32
  const int flags = _O_WRONLY | _O_BINARY | (empty ? _O_CREAT | _O_TRUNC : 0);
  return _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
#else
  int flags = O_WRONLY | O_CLOEXEC | (empty ? O_CREAT | O_TRUNC : 0);
#ifdef O_NOCTTY
  flags |= O_NOCTTY;
#endif
  return ::open(path.c_str(), flags, 0666);
#endif
}

// Empties the file open as `fd`.
bool empty_fd(int fd) {
#ifdef _WIN32
  return _chsize_s(fd, 0) == 0;
#else
  return ::ftruncate(fd, 0) == 0;
#endif
}

// Has the system write what it holds of `fd` to the disk.
bool sync_fd(int fd) {
#ifdef _WIN32
  return _commit(fd) == 0;
#else
  return ::fsync(fd) == 0;
#endif
}

// Has the system start writing `length` bytes at `offset` of the file to disk, without waiting
// for them, so that the last flush before the new file is put in place finds most of them
// written while the report was still being made. Only a hint: where it is not known or fails,
// that flush writes them.
void start_writeback(int fd, uint64_t offset, uint64_t length) {
#ifdef __linux__
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)length;
#endif
}

// Renames `from` over `to` in one step; errno says why not.
bool rename_over(const std::string& from, const std::string& to) {
#ifdef _WIN32
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

#if !defined(_WIN32) && !defined(__wasi__)
// The descriptor that a path such as /dev/stdout or /dev/fd/N names (another process's
// descriptors aside), or -1.
int named_descriptor(std::string_view path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix) || path.size() == prefix.size() ||
        path.size() > prefix.size() + 6)
      continue;
    int fd = 0;
    for (const char c : path.substr(prefix.size())) {
      if (c < '0' || c > '9') return -1;
      fd = fd * 10 + (c - '0');
    }
    return fd;
  }
  return -1;
}

// `path` with the symbolic links that it names followed to what they name, stopping at a
// descriptor's name (whose link leads to a file that the shell may have opened for appending).
std::string follow_links(std::string path) {
  constexpr int kMostLinks = 40;  // the system's own limit for one path
  for (int hops = 0; hops < kMostLinks && named_descriptor(path) < 0; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char to[4096];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    if (n <= 0 || static_cast<size_t>(n) == sizeof to) break;
    const std::string link(to, static_cast<size_t>(n));
    path = link[0] == '/' ? link : folder_of(path) + link;
  }
  return path;
}
#endif

#if defined(__linux__) && defined(O_TMPFILE)
// True when a file without a name can be given one later: /proc names its descriptors.
bool unnamed_files_can_be_named() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}
#endif

// Bytes gathered before a write to the file.
constexpr size_t kFileBuffer = size_t{1} << 16;

}  // namespace

void replacement_file::fail(int err) {
  if (error_ == 0) error_ = err != 0 ? err : EIO;
}

bool replacement_file::open(const char* path, bool hold, [[maybe_unused]] bool beside_only) {
  discard();
  hold_ = false;
  error_ = 0;
  finished_ = false;
  buffer_.clear();
  written_ = 0;
  sent_to_disk_ = 0;
#if !defined(_WIN32) && !defined(__wasi__)
  target_ = follow_links(path);
  const int named = named_descriptor(target_);
  if (named >= 0) {
    // Written through a descriptor of its own on the same open file, at its offset, so that a
    // file opened for appending is appended to.
    fd_ = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
      fail(errno);
      return false;
    }
    way_ = way::stream;
    return true;
  }
#else
  target_ = path;
#endif
  struct stat old;
  const bool exists = ::stat(target_.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) {
    fail(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(old.st_mode)) {
    fd_ = open_plain(target_, false);
    if (fd_ < 0) {
      fail(errno);
      return false;
    }
    way_ = way::stream;
    return true;
  }
  buffer_.reserve(kFileBuffer);
#if !defined(__wasi__)
  folder_ = folder_of(target_);
  if (folder_.empty()) folder_ = ".";
#if defined(__linux__) && defined(O_TMPFILE)
  // A file without a name vanishes with the process, however it ends; it gets a name only to be
  // renamed over the target.
  if (unnamed_files_can_be_named())
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    std::string name =
        fresh_name(target_, reinterpret_cast<uintptr_t>(this) + static_cast<uint64_t>(attempt));
    fd_ = open_new(name);
    if (fd_ >= 0) {
      temp_ = std::move(name);
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (fd_ >= 0) {
#if !defined(_WIN32)
    if (exists) {
      // The owner first: changing it may clear the set-id bits that the mode then restores. An
      // owner that the run cannot set stays the run's own.
      if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        [[maybe_unused]] const int owned = ::fchown(fd_, old.st_uid, old.st_gid);
      }
      [[maybe_unused]] const int moded = ::fchmod(fd_, old.st_mode & 07777);
    }
#endif
    way_ = way::beside;
    return true;
  }
#endif
#if !defined(__wasi__)
  if (beside_only) {
    fail(errno);
    return false;
  }
#endif
  // No new file can be made beside the target (or, under WASI, the host reads the very file it
  // handed over, and a renamed one would be lost to it): it is emptied and written itself (held,
  // only once the whole text is there).
  fd_ = open_plain(target_, !(hold && exists));
  if (fd_ < 0) {
    fail(errno);
    return false;
  }
  hold_ = hold && exists;
  way_ = way::in_place;
  return true;
}

bool replacement_file::flush() {
  if (error_ != 0) return false;
  const int err = write_all(fd_, buffer_);
  if (err == 0) wrote(buffer_.size());
  buffer_.clear();
  if (err != 0) fail(err);
  return err == 0;
}

void replacement_file::wrote(size_t bytes) {
  // Only a new file beside the target is written from its start.
  if (way_ != way::beside) return;
  constexpr uint64_t kWritebackBytes = uint64_t{8} << 20;
  written_ += bytes;
  if (written_ - sent_to_disk_ >= kWritebackBytes) {
    start_writeback(fd_, sent_to_disk_, written_ - sent_to_disk_);
    sent_to_disk_ = written_;
  }
}

bool replacement_file::write(std::string_view bytes) {
  if (way_ == way::closed || error_ != 0) return false;
  if (hold_) {
    buffer_.append(bytes);
    return true;
  }
  if (buffer_.size() + bytes.size() > kFileBuffer) {
    if (!flush()) return false;
    if (bytes.size() >= kFileBuffer) {
      const int err = write_all(fd_, bytes);
      if (err == 0) wrote(bytes.size());
      if (err != 0) fail(err);
      return err == 0;
    }
  }
  buffer_.append(bytes);
  return true;
}

bool replacement_file::finish() {
  if (finished_) return error_ == 0;
  if (way_ == way::closed) {
    fail(EBADF);
    return false;
  }
  finished_ = true;
  if (hold_ && !empty_fd(fd_)) fail(errno);
  bool ok = flush();
  // A stream has no disk to flush to (and a terminal or a pipe says so).
  if (ok && way_ != way::stream && !sync_fd(fd_)) {
    fail(errno);
    ok = false;
  }
#if defined(__linux__) && defined(O_TMPFILE)
  // The file without a name gets one beside the target, to be renamed over it.
  if (ok && way_ == way::beside && temp_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; temp_.empty() && attempt < 100; ++attempt) {
      std::string name =
          fresh_name(target_, reinterpret_cast<uintptr_t>(this) + static_cast<uint64_t>(attempt));
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_ = std::move(name);
      } else if (errno != EEXIST) {
        fail(errno);
        ok = false;
        break;
      }
    }
  }
#endif
  // Closed before the rename, which Windows refuses for an open file.
  if (close_fd(fd_) != 0 && ok) {
    fail(errno);
    ok = false;
  }
  fd_ = -1;
  if (!ok) discard();
  return ok;
}

bool replacement_file::commit() {
  if (!finish()) return false;
  bool ok = true;
  if (way_ == way::beside) {
    if (!rename_over(temp_, target_)) {
      fail(errno);
      ok = false;
    } else {
      temp_.clear();
    }
  }
  discard();
  return ok;
}

void replacement_file::discard() {
  if (fd_ >= 0) close_fd(fd_);
  fd_ = -1;
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
  way_ = way::closed;
}

bool replace_file(const char* path, std::string_view text, int* error, bool beside_only) {
  replacement_file f;
  if (f.open(path, true, beside_only) && f.write(text) && f.commit()) return true;
  if (error != nullptr) *error = f.error();
  return false;
}

}  // namespace relalg
