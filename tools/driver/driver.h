// What every companion program's driver shares: standard output checked, a file read with the
// system's reason when it cannot be, one rule for options and counts, and the one main that turns
// running out of memory into a message and a status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform_files.h"

namespace relalg {

// One program's name, which starts each line it writes to standard error.
class driver {
 public:
  explicit driver(std::string_view program) : program_(program) {}

  std::string_view program() const { return program_; }

  // Writes `text` to standard output; false, with "PROGRAM: cannot write WHAT: why" on standard
  // error, when it fails.
  bool put(std::string_view text, std::string_view what) const;

  // Appends the whole file at `path` to `text`, as relalg reads it; false, with
  // "PROGRAM: cannot read PATH: why" on standard error, when it cannot.
  bool read(const char* path, std::string& text) const;

  // "PROGRAM: cannot VERB PATH: why" on standard error; `err` is the system's error number (0:
  // none known).
  void cannot(std::string_view verb, const char* path, int err) const;

  // "PROGRAM: TEXT" on standard error.
  void say(std::string_view text) const;

  // Writes "PROGRAM VERSION" to standard output: `success` when it is written, `failure` when not.
  int version(int success, int failure) const;

 private:
  std::string program_;
};

// Why a file could not be read or written, in a few words: "it is a folder", "no such file",
// "permission denied", else the system's own text ("" when `err` is 0).
std::string file_error_reason(const char* path, int err);

// True for a word a program reads as an option: a dash and at least one more character. "-"
// alone, and names that merely hold a dash, are files.
bool is_option(std::string_view word);

// A count option's value: decimal digits only, at most `most`.
bool parse_count(std::string_view word, size_t& n, size_t most = SIZE_MAX);

// The one main of every companion: lines end in LF on every system, `run` is called, and running
// out of memory writes "PROGRAM: out of memory" and gives `failure`. Flushes standard error.
template <typename Run>
int driver_main(const driver& d, int failure, Run run) {
  binary_standard_streams();
  return unless_out_of_memory(run, [&] {
    d.say("out of memory");
    return failure;
  });
}

}  // namespace relalg
