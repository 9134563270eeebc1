/*
 * Reports input and output failures for the companion programs, as one line on standard error
 * begun with the program's name. Nothing here ends the process: the caller gets a bool or a status
 * and decides.
 */
#include "driver.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "platform_files.h"

namespace relalg {

bool driver::put(std::string_view text, std::string_view what) const {
  const int err = write_stdout(text);
  if (err == 0) return true;
  std::cerr << program_ << ": cannot write " << what << ": " << error_text(err) << "\n";
  return false;
}

bool driver::read(const char* path, std::string& text) const {
  // Cleared first, so a failure that sets no errno gives 0, no known reason, instead of a stale
  // one.
  errno = 0;
  if (read_file(path, text)) return true;
  cannot("read", path, errno);
  return false;
}

void driver::cannot(std::string_view verb, const char* path, int err) const {
  const std::string why = file_error_reason(path, err);
  std::cerr << program_ << ": cannot " << verb << " " << path << (why.empty() ? "" : ": ") << why
            << "\n";
}

void driver::say(std::string_view text) const {
  std::cerr << program_ << ": " << text << "\n";
}

int driver::version(int success, int failure) const {
  return put(program_ + " " RELALG_VERSION "\n", "the version") ? success : failure;
}

std::string file_error_reason(const char* path, int err) {
  // Asked before looking at the number, since systems differ in the error they give for opening a
  // folder.
  if (is_folder(path)) return "it is a folder";
  switch (err) {
    case 0:
      return {};
    case ENOENT:
      return "no such file";
    case EISDIR:
      return "it is a folder";
    case EACCES:
      return "permission denied";
    default:
      break;
  }
  return error_text(err);
}

bool is_option(std::string_view word) {
  return word.size() >= 2 && word[0] == '-';
}

bool parse_count(std::string_view word, size_t& n, size_t most) {
  if (word.empty() || word[0] < '0' || word[0] > '9') return false;
  const char* end = word.data() + word.size();
  size_t value = 0;
  const auto [p, ec] = std::from_chars(word.data(), end, value);
  // "12x" stops short of the end and a value too large for size_t sets ec; on every refusal n
  // keeps its old value.
  if (ec != std::errc() || p != end || value > most) return false;
  n = value;
  return true;
}

}  // namespace relalg
