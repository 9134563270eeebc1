// Standard streams and reading files, portable on the primitives of platform.h.
#include "platform_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace relalg {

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

void write_stderr(std::string_view text) {
  // In binary mode, so that a line ends in the same single byte as everywhere else.
  static const bool binary = (binary_mode(2), true);
  (void)binary;
  while (!text.empty()) {
    const long n = write_fd(2, text.data(), text.size());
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
  binary_mode(1);
  binary_mode(2);
}

bool read_file(const char* path, std::string& text) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  // Room for the whole file at once, where its size is known (a regular file), faulted in on
  // another core while the file is read straight into it.
  file_facts facts;
  if (path_facts(path, true, facts) && facts.kind == file_kind::regular && facts.size > 0) {
    const size_t at = text.size();
    // Only where size_t is narrower than a file's size (32 bits) can a file be too large to
    // hold: then it cannot be read to its end.
    if (facts.size > text.max_size() - at) {
      std::fclose(f);
      return false;
    }
    const auto size = static_cast<size_t>(facts.size);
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

namespace {

// What a file of `kind` is when it is not a regular file.
plain_file not_regular(file_kind kind) {
  switch (kind) {
    case file_kind::missing:
      return plain_file::missing;
    case file_kind::link:
      return plain_file::link;
    case file_kind::folder:
      return plain_file::folder;
    default:
      return plain_file::special;
  }
}

}  // namespace

plain_file read_plain_file(const char* path, size_t max_bytes, std::string& text, int& err) {
  text.clear();
  err = 0;
  file_facts facts;
  if (!path_facts(path, false, facts)) {
    err = errno;
    return err == ENOENT || err == ENOTDIR ? plain_file::missing : plain_file::unreadable;
  }
  if (facts.kind != file_kind::regular) return not_regular(facts.kind);
  if (facts.size > max_bytes) return plain_file::too_large;
  // The name may have been changed since it was asked about: the open follows no link and waits
  // on nothing, and the open file is asked again.
  const int fd = open_unfollowed(path);
  if (fd < 0) {
    err = errno;
    if (err == ELOOP) return plain_file::link;
    return err == ENOENT ? plain_file::missing : plain_file::unreadable;
  }
  plain_file outcome = plain_file::read;
  if (!descriptor_facts(fd, facts)) {
    err = errno;
    outcome = plain_file::unreadable;
  } else if (facts.kind != file_kind::regular) {
    outcome = facts.kind == file_kind::folder ? plain_file::folder : plain_file::special;
  } else {
    // One byte more than allowed tells a file that grew past the limit.
    char buf[1 << 16];
    for (;;) {
      const long n = read_fd(fd, buf, sizeof buf);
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

}  // namespace relalg
