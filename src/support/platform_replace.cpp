// The file that replaces its target whole or not at all (`replacement_file`, `replace_file`),
// portable on the primitives of platform.h.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform_files.h"

namespace relalg {

namespace {

// The folder part of `path` with its separator ("" for a bare name), and the name after it.
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of(path_separators());
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string name_of(const std::string& path) {
  const size_t slash = path.find_last_of(path_separators());
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name for a new file beside `target` that no other run is likely to pick at the same time:
// ".NAME." and a number from the clock, the process and `salt` (the writer and its attempt, so
// that two writers of one process at one tick, or one writer trying again, pick apart).
std::string fresh_name(const std::string& target, uint64_t salt) {
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  x ^= (salt + 1) * 0x9E3779B97F4A7C15u;
  x ^= process_id() << 32;
  x ^= x >> 29;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(x));
  return folder_of(target) + "." + name_of(target) + "." + hex + ".tmp";
}

// Bytes gathered before a write to the file.
constexpr size_t kFileBuffer = size_t{1} << 16;

}  // namespace

void replacement_file::fail(int err) {
  if (error_ == 0) error_ = err != 0 ? err : EIO;
}

bool replacement_file::open(const char* path, bool hold, bool beside_only) {
  discard();
  hold_ = false;
  error_ = 0;
  finished_ = false;
  buffer_.clear();
  written_ = 0;
  sent_to_disk_ = 0;
  int named = -1;
  target_ = write_target(path, named);
  if (named >= 0) {
    // Written through a descriptor of its own on the same open file, at its offset, so that a
    // file opened for appending is appended to.
    fd_ = duplicate_fd(named);
    if (fd_ < 0) {
      fail(errno);
      return false;
    }
    way_ = way::stream;
    return true;
  }
  file_facts old;
  const bool exists = path_facts(target_.c_str(), true, old);
  if (exists && old.kind == file_kind::folder) {
    fail(EISDIR);
    return false;
  }
  if (exists && old.kind != file_kind::regular) {
    fd_ = open_for_writing(target_.c_str(), false);
    if (fd_ < 0) {
      fail(errno);
      return false;
    }
    way_ = way::stream;
    return true;
  }
  buffer_.reserve(kFileBuffer);
  if (can_write_beside()) {
    // A file without a name vanishes with the process, however it ends; it gets a name only to
    // be renamed over the target.
    const std::string folder = folder_of(target_);
    fd_ = open_unnamed(folder.empty() ? "." : folder.c_str());
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
      std::string name =
          fresh_name(target_, reinterpret_cast<uintptr_t>(this) + static_cast<uint64_t>(attempt));
      fd_ = open_new(name.c_str());
      if (fd_ >= 0) {
        temp_ = std::move(name);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (fd_ >= 0) {
      if (exists) copy_owner_and_mode(fd_, old);
      way_ = way::beside;
      return true;
    }
    if (beside_only) {
      fail(errno);
      return false;
    }
  }
  // No new file can be made beside the target (or the host reads the very file it handed over,
  // and a renamed one would be lost to it): it is emptied and written itself (held, only once
  // the whole text is there).
  fd_ = open_for_writing(target_.c_str(), !(hold && exists));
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
  // The file without a name gets one beside the target, to be renamed over it.
  if (ok && way_ == way::beside && temp_.empty()) {
    for (int attempt = 0; temp_.empty() && attempt < 100; ++attempt) {
      std::string name =
          fresh_name(target_, reinterpret_cast<uintptr_t>(this) + static_cast<uint64_t>(attempt));
      if (link_unnamed(fd_, name.c_str())) {
        temp_ = std::move(name);
      } else if (errno != EEXIST) {
        fail(errno);
        ok = false;
        break;
      }
    }
  }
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
    if (!rename_over(temp_.c_str(), target_.c_str())) {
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
