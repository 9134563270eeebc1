// Standard streams, reading files, the names in a folder and questions about paths, on every
// system relalg runs on.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if !defined(__wasi__)
#include <filesystem>
#include <system_error>
#endif

#include "platform_descriptors.h"
#include "platform_files.h"
#include "platform_threads.h"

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

}  // namespace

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

int close_fd(int fd) {
#ifdef _WIN32
  return _close(fd);
#else
  return ::close(fd);
#endif
}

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

}  // namespace relalg
