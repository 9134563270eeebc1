#include "platform.h"

#include <fcntl.h>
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
#if !defined(_WIN32) && !defined(__wasi__)
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#endif
#ifdef __linux__
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>
#if !defined(__wasi__)
#include <filesystem>
#include <system_error>
#endif

namespace relalg {

namespace {

// Writes part of [p, p + n) to standard error: how much, or -1 on a failure worth no retry.
long write_some(const char* p, size_t n) {
#ifdef _WIN32
  // In binary mode, so that a line ends in the same single byte as everywhere else.
  static const int binary = _setmode(2, _O_BINARY);
  (void)binary;
  const int written = _write(2, p, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
  return written > 0 ? written : -1;
#else
  for (;;) {
    const ssize_t written = ::write(STDERR_FILENO, p, n);
    if (written >= 0) return static_cast<long>(written);
    if (errno != EINTR) return -1;
  }
#endif
}

// Writes part of [p, p + n) to `fd`: how much, or -1 (errno says why) on a failure worth no
// retry.
long write_fd(int fd, const char* p, size_t n) {
#ifdef _WIN32
  return _write(fd, p, static_cast<unsigned>(std::min<size_t>(n, size_t{1} << 30)));
#else
  for (;;) {
    const ssize_t written = ::write(fd, p, n);
    if (written >= 0 || errno != EINTR) return static_cast<long>(written);
  }
#endif
}

// Writes all of `text` to `fd`: 0, or the error number of the write that failed. A write that
// moves nothing is taken for a full disk, as the system would say it on the next try.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    errno = 0;
    const long n = write_fd(fd, text.data(), text.size());
    if (n < 0) return errno != 0 ? errno : EIO;
    if (n == 0) return ENOSPC;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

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

int close_fd(int fd) {
#ifdef _WIN32
  return _close(fd);
#else
  return ::close(fd);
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

#ifdef __linux__
// The pages of a given size that lie wholly inside [p, p + n).
struct page_span {
  void* start;
  size_t size;
};
page_span whole_pages(void* p, size_t n, uintptr_t page) {
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  return {reinterpret_cast<void*>(from), to > from ? static_cast<size_t>(to - from) : 0};
}

// Memory from this size on is worth faulting in on another thread.
[[maybe_unused]] constexpr size_t kPrefaultBytes = size_t{4} << 20;
#endif

}  // namespace

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const long n = write_some(text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

int write_stdout(std::string_view text) {
  return write_all(1, text);
}

std::string error_text(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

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

void binary_standard_streams() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

bool read_file(const char* path, std::string& text) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  // Room for the whole file at once, where its size is known (a regular file), faulted in on
  // another core while the file is read straight into it.
  struct stat st;
  if (stat(path, &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG && st.st_size > 0) {
    const size_t at = text.size();
    // Only where size_t is narrower than a file's size (32 bits) can a file be too large to
    // hold: then it cannot be read to its end.
    if (static_cast<uintmax_t>(st.st_size) > text.max_size() - at) {
      std::fclose(f);
      return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    text.reserve(at + size);
    large_page_hint(text.data(), text.capacity());
    background_task populating;
    prefault_in_background(populating, text.data() + at, size);
    text.resize(at + size);
    text.resize(at + std::fread(text.data() + at, 1, size, f));
  }
  // The rest: all of a file of unknown size, or what a growing file has gained meanwhile.
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
  const bool complete = std::ferror(f) == 0;
  std::fclose(f);
  return complete;
}

plain_file read_plain_file(const char* path, size_t max_bytes, std::string& text, int& err) {
  text.clear();
  err = 0;
  struct stat st;
#if defined(_WIN32)
  if (::stat(path, &st) != 0) return errno == ENOENT ? plain_file::missing : plain_file::unreadable;
#else
  if (::lstat(path, &st) != 0) {
    err = errno;
    return err == ENOENT || err == ENOTDIR ? plain_file::missing : plain_file::unreadable;
  }
  if (S_ISLNK(st.st_mode)) return plain_file::link;
#endif
  if (S_ISDIR(st.st_mode)) return plain_file::folder;
  if (!S_ISREG(st.st_mode)) return plain_file::special;
  if (static_cast<uintmax_t>(st.st_size) > max_bytes) return plain_file::too_large;
#if defined(_WIN32)
  const int fd = _open(path, _O_RDONLY | _O_BINARY);
#else
  // The name may have been changed since it was asked about: the flags keep a link unfollowed
  // and a FIFO from blocking, and the open file is asked again.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
#ifdef O_NOFOLLOW
  flags |= O_NOFOLLOW;
#endif
#ifdef O_NOCTTY
  flags |= O_NOCTTY;
#endif
  const int fd = ::open(path, flags);
#endif
  if (fd < 0) {
    err = errno;
#ifdef ELOOP
    if (err == ELOOP) return plain_file::link;
#endif
    return err == ENOENT ? plain_file::missing : plain_file::unreadable;
  }
  plain_file outcome = plain_file::read;
  if (::fstat(fd, &st) != 0) {
    err = errno;
    outcome = plain_file::unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    outcome = S_ISDIR(st.st_mode) ? plain_file::folder : plain_file::special;
  } else {
    // One byte more than allowed tells a file that grew past the limit.
    char buf[1 << 16];
    for (;;) {
#if defined(_WIN32)
      const int n = _read(fd, buf, sizeof buf);
#else
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
#endif
      if (n < 0) {
        err = errno;
        outcome = plain_file::unreadable;
        break;
      }
      if (n == 0) break;
      if (text.size() + static_cast<size_t>(n) > max_bytes) {
        outcome = plain_file::too_large;
        break;
      }
      text.append(buf, static_cast<size_t>(n));
    }
  }
  close_fd(fd);
  if (outcome != plain_file::read) text.clear();
  return outcome;
}

std::vector<std::string> folder_names(const char* path) {
  std::vector<std::string> names;
#if !defined(__wasi__)
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
#else
  (void)path;
#endif
  return names;
}

#if defined(__wasi__)

bool same_file(const char*, const char*) {
  return false;
}

bool is_folder(const char* path) {
  // stat answers inside the folders the host handed over, which is all a WASI program can name.
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string missing_folder(const char*) {
  return {};
}

#else

bool same_file(const char* other, const char* path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(path);
  return fs::exists(p, ec) && fs::equivalent(other, p, ec);
}

bool is_folder(const char* path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string missing_folder(const char* path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) return folder.string();
  return {};
}

#endif

void pause_through_shell() {
#if !defined(__wasi__)
  [[maybe_unused]] const int ignored = std::system("PAUSE");
#endif
}

// Sanitizers reserve terabytes of address space: under them a memory limit would stop every job.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RELALG_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define RELALG_SANITIZED 1
#endif
#endif

bool memory_can_be_limited() {
#if defined(RELALG_SANITIZED) || defined(_WIN32) || defined(__wasi__)
  return false;
#else
  return true;
#endif
}

bool isolated_jobs_may_run_side_by_side() {
#if defined(RELALG_SANITIZED)
  return false;
#else
  return true;
#endif
}

bool run_with_time_limit(double seconds, const std::function<std::string()>& job,
                         std::string& out) {
  job_limits limits;
  limits.seconds = seconds;
  return run_isolated(limits, job, out) != job_end::timed_out;
}

#if !defined(_WIN32) && !defined(__wasi__)
namespace {

// A child's exit status that says it ran out of the memory allowed.
constexpr int kOutOfMemoryStatus = 3;
// More than any answer a job gives: past it the child is stopped as broken.
constexpr size_t kMostReply = size_t{64} << 20;

// Closes every descriptor of the child but standard input, output, error and `keep`: another
// thread's job may have just made a pipe, whose write end it must not hold open.
void close_others(int keep) {
#if defined(__linux__) && defined(SYS_close_range)
  if (keep > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
  if (::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0) return;
#endif
  const long most = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
  for (int fd = 3; fd < most; ++fd) {
    if (fd != keep) ::close(fd);
  }
}

// The address space this process holds now, where the system says (Linux); 0 elsewhere.
uint64_t address_space_in_use() {
#ifdef __linux__
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[64] = {};
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  uint64_t pages = 0;
  for (const char* p = buf; *p >= '0' && *p <= '9'; ++p)
    pages = pages * 10 + static_cast<uint64_t>(*p - '0');
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
#else
  return 0;
#endif
}

// The limits a child sets on itself before it runs its job.
void limit_child(const job_limits& limits) {
  if (limits.memory_bytes > 0 && memory_can_be_limited()) {
    // On top of what the child holds from its parent: the arenas and stacks of the parent's
    // other threads, reserved but not used, grow with the number of cores.
    const uint64_t most = address_space_in_use() + limits.memory_bytes;
    const rlimit memory = {static_cast<rlim_t>(most), static_cast<rlim_t>(most)};
    ::setrlimit(RLIMIT_AS, &memory);
  }
  const auto cpu = static_cast<rlim_t>(std::ceil(std::max(limits.seconds, 0.0))) + 1;
  const rlimit processor = {cpu, cpu + 1};
  ::setrlimit(RLIMIT_CPU, &processor);
  // A job writes no file and leaves no core dump.
  const rlimit none = {0, 0};
  ::setrlimit(RLIMIT_FSIZE, &none);
  ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace
#endif

job_end run_isolated(const job_limits& limits, const std::function<std::string()>& job,
                     std::string& out) {
#if defined(_WIN32) || defined(__wasi__)
  (void)limits;
  out = job();
  return job_end::done;
#else
  int ends[2];
  if (::pipe(ends) != 0) {
    out = job();
    return job_end::done;
  }
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    out = job();
    return job_end::done;
  }
  if (child == 0) {
    // A group of its own, so that the deadline kills whatever it started too.
    ::setpgid(0, 0);
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // The caller may have died before the line above: then nothing is left to answer.
    if (::getppid() != parent) _exit(1);
    ::close(ends[0]);
    close_others(ends[1]);
    limit_child(limits);
    std::string text;
    const int status = unless_out_of_memory(
        [&] {
          text = job();
          return 0;
        },
        [] { return kOutOfMemoryStatus; });
    if (status != 0) _exit(status);
    for (size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(ends[1], text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(1);
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  // Set here too, so that the group is there before the deadline can come.
  ::setpgid(child, child);
  ::close(ends[1]);
  out.clear();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(limits.seconds);
  job_end end = job_end::done;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      end = job_end::timed_out;
      break;
    }
    pollfd p = {ends[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) {
      end = job_end::failed;
      break;
    }
    if (ready <= 0) continue;
    char buf[1 << 14];
    const ssize_t n = ::read(ends[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child has written all and closed its end, or died
    if (out.size() + static_cast<size_t>(n) > kMostReply) {
      end = job_end::failed;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(ends[0]);
  // The whole group, whatever the job started with it, and before the child is reaped, while
  // its number cannot name another process.
  if (end != job_end::done) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (end != job_end::done) {
    out.clear();
    return end;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return job_end::done;
  out.clear();
  if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryStatus) return job_end::out_of_memory;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return job_end::cpu_limit;
  return job_end::failed;
#endif
}

unsigned hardware_threads() {
#if defined(__wasi__)
  return 1;
#else
  return std::max(1u, std::thread::hardware_concurrency());
#endif
}

void run_in_parallel(size_t n, const std::function<void(size_t)>& job) {
#if defined(__wasi__)
  for (size_t i = 0; i < n; ++i)
    job(i);
#else
  if (n == 0) return;
  // An exception (running out of memory) in another thread is carried over to this one.
  std::vector<std::exception_ptr> failures(n);
  const auto run_job = [&job, &failures](size_t t) {
    try {
      job(t);
    } catch (...) {
      failures[t] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> others;
    others.reserve(n - 1);
    // The jobs whose threads could not start (too little memory for a stack, too many threads)
    // run on this one, after its own.
    size_t started = 1;
    for (; started < n; ++started) {
      try {
        others.emplace_back(run_job, started);
      } catch (const std::system_error&) {
        break;
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    run_job(0);
    for (size_t t = started; t < n; ++t)
      run_job(t);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
#endif
}

void background_task::start([[maybe_unused]] std::function<void()> job) {
#if !defined(__wasi__)
  wait();
  // The job only makes later work faster: when no thread can start for it, it is left out.
  try {
    thread_ = std::jthread(std::move(job));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
#endif
}

void background_task::wait() {
#if !defined(__wasi__)
  if (thread_.joinable()) thread_.join();
#endif
}

void large_page_hint([[maybe_unused]] void* p, [[maybe_unused]] size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole large pages inside the buffer can be backed by one.
  const page_span s = whole_pages(p, n, uintptr_t{2} << 20);
  if (s.size > 0) madvise(s.start, s.size, MADV_HUGEPAGE);
#endif
}

void prefault_in_background([[maybe_unused]] background_task& task, [[maybe_unused]] void* p,
                            [[maybe_unused]] size_t n) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (n >= kPrefaultBytes && hardware_threads() > 1) {
    // Whole pages only; the first and last partial ones fault in as they are used.
    const page_span s = whole_pages(p, n, 4096);
    // Populating changes no byte, so the caller may write the memory meanwhile. A system
    // without the advice just says no, and the pages fault in as they are used.
    task.start([s] { madvise(s.start, s.size, MADV_POPULATE_WRITE); });
  }
#endif
}

bool replace_file(const char* path, std::string_view text, int* error, bool beside_only) {
  replacement_file f;
  if (f.open(path, true, beside_only) && f.write(text) && f.commit()) return true;
  if (error != nullptr) *error = f.error();
  return false;
}

namespace {

// An address-space limit breaks the sanitizers, which reserve vast shadow regions up front:
// there the time limit alone bounds a job.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCanLimitMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kCanLimitMemory = false;
#else
constexpr bool kCanLimitMemory = true;
#endif
#else
constexpr bool kCanLimitMemory = true;
#endif

// The exit status of a child whose job ran out of memory.
[[maybe_unused]] constexpr int kChildOutOfMemory = 3;

}  // namespace

limited_end run_limited(double seconds, size_t memory_bytes, const std::atomic<bool>& stop,
                        const std::function<std::string()>& job, std::string& out) {
#if defined(_WIN32) || defined(__wasi__)
  (void)seconds;
  (void)memory_bytes;
  (void)stop;
  out = job();
  return limited_end::done;
#else
  out.clear();
  int ends[2];
  if (pipe(ends) != 0) return limited_end::too_large;
  // No flush of the streams: another thread may hold one while it waits to read, and the child
  // ends with _exit, which writes none of their buffers.

  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return limited_end::too_large;
  }
  if (child == 0) {
    close(ends[0]);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // No core file: a job that dies here has said all it can by dying.
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (kCanLimitMemory) {
      const rlimit memory = {static_cast<rlim_t>(memory_bytes), static_cast<rlim_t>(memory_bytes)};
      setrlimit(RLIMIT_AS, &memory);
    }
    std::string text;
    const int status = unless_out_of_memory(
        [&] {
          text = job();
          return 0;
        },
        [] { return kChildOutOfMemory; });
    if (status != 0) _exit(status);
    for (size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(ends[1], text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(1);
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(ends[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  limited_end end = limited_end::done;
  for (;;) {
    if (stop.load()) {
      end = limited_end::stopped;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      end = limited_end::too_slow;
      break;
    }
    pollfd p = {ends[0], POLLIN, 0};
    const int ready = poll(&p, 1, 20);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buf[1 << 14];
    const ssize_t n = ::read(ends[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child has ended or closed its end
    out.append(buf, static_cast<size_t>(n));
  }
  close(ends[0]);
  if (end != limited_end::done) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (end == limited_end::done && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    end = limited_end::too_large;
  }
  if (end != limited_end::done) out.clear();
  return end;
#endif
}

}  // namespace relalg
