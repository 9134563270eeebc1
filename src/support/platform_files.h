// Standard streams and files, portable on the primitives of platform.h (which this header brings
// in, with the names in a folder and the questions about paths): writing to standard error and
// output, reading a file whole or one that someone else put there, replacing a file whole
// (platform_replace.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform.h"

namespace relalg {

// Writes all of `text` to standard error with as few system calls as the system allows, bytes as
// they are (a line end stays one byte on Windows too). Gives up silently on a failed write.
void write_stderr(std::string_view text);

// Writes all of `text` to standard output, bytes as they are, retrying short writes. Returns 0
// when every byte went out, else the system's error number (ENOSPC for a write that moved
// nothing).
int write_stdout(std::string_view text);

// Writes all of `text` to `fd`: 0, or the error number of the write that failed. A write that
// moves nothing is taken for a full disk, as the system would say it on the next try.
int write_all(int fd, std::string_view text);

// What a system error number means, in a few words starting in lower case ("no space left on
// device").
std::string error_text(int err);

// Sets standard output and standard error to write bytes as they are, so that a line ends in the
// same single byte on every system. Nothing where that is already so.
void binary_standard_streams();

// Appends the whole file at `path` to `text`. False when it cannot be opened or read to its end
// (a folder, for one).
bool read_file(const char* path, std::string& text);

// What reading a file that someone else put there found.
enum class plain_file {
  read,        // a regular file, read whole
  missing,     // nothing of that name
  link,        // a symbolic link: not followed
  folder,      // a folder
  special,     // a FIFO, a device, a socket: not opened
  too_large,   // a regular file of more than the bytes allowed
  unreadable,  // there, but the system refuses to open or read it (`err` says why)
};

// Reads the file at `path` into `text` (replacing it) only if it is a regular file of at most
// `max_bytes`, without following a symbolic link at its last name and without waiting on
// whatever the name leads to, so that a hostile name reads no other file and never blocks.
// `err` is the system's error number where the answer is `unreadable`. Where the system cannot
// tell links apart (Windows), a link reads as the file it names.
plain_file read_plain_file(const char* path, size_t max_bytes, std::string& text, int& err);

// A file that replaces its target whole or not at all. The bytes go to a new file in the
// target's folder, which commit() flushes to disk and renames over the target, keeping the
// target's permissions; a symbolic link's target is replaced, not the link. Two exceptions:
// a path naming a stream (a FIFO, a terminal, a character device, a pipe, /dev/stdout,
// /dev/fd/N) is written as a stream, never truncated; and where no new file can be made beside
// the target (a read-only folder holding a writable file), the target itself is emptied and
// written, as a plain open for writing would. A file not committed is removed when discarded or
// destroyed, so a failed run leaves no new file behind. Under WASI the target is always written
// in place: the host (the web page) reads the file object that it handed over, which a rename
// would replace.
class replacement_file {
 public:
  replacement_file() = default;
  replacement_file(const replacement_file&) = delete;
  replacement_file& operator=(const replacement_file&) = delete;
  ~replacement_file() { discard(); }

  // Gets ready to write what will replace `path`. False when nothing can be written there
  // (error() says why): a folder, a folder that does not exist, no permission. With `hold`,
  // where the target must be written itself, its bytes are held in memory and it is emptied
  // and written only by finish(), so that a run failing before leaves it as it was. With
  // `beside_only`, where no new file can be made beside the target, false instead of writing
  // the target itself: a full disk then leaves it whole.
  bool open(const char* path, bool hold = false, bool beside_only = false);
  // Appends `bytes`; false once a write has failed (error() says why).
  bool write(std::string_view bytes);
  // Flushes everything to disk and readies the new file to be put in place, so that commit()
  // needs no memory. False when that fails (error() says why); the target keeps its old bytes,
  // except where it is being written itself (a stream or the old way).
  bool finish();
  // Finishes, if that has not been done, and puts the new file in place of the target. False
  // when that fails (error() says why), as finish().
  bool commit();
  // Drops what was written, unless it has been put in place. Nothing after commit().
  void discard();
  // The system's error number of the first failure; 0 when none.
  int error() const { return error_; }

 private:
  bool flush();
  // Counts `bytes` more written to the file, and has the system start writing them to disk
  // now and then.
  void wrote(size_t bytes);
  void fail(int err);

  enum class way { closed, stream, beside, in_place };
  way way_ = way::closed;
  int fd_ = -1;
  std::string target_;  // where the file goes, links followed
  std::string temp_;    // the new file's name; empty while it has none
  bool finished_ = false;
  bool hold_ = false;          // written in place, but only once finished
  std::string buffer_;         // bytes not yet written
  uint64_t written_ = 0;       // bytes written to a new file beside the target
  uint64_t sent_to_disk_ = 0;  // of those, the ones the system was asked to start writing
  int error_ = 0;
};

// Writes `text` as the whole new content of `path` through a replacement_file, or leaves `path`
// as it was. False when that fails, with the system's error number in `*error` when given. Where
// `path` must be written in place, it is emptied only once the text is ready to go; with
// `beside_only` it never is (see replacement_file::open).
bool replace_file(const char* path, std::string_view text, int* error = nullptr,
                  bool beside_only = false);

}  // namespace relalg
