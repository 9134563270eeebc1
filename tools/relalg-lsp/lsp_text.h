// A document as the editor and the server share it: its text, lines as relalg reads them (a line
// ends at a line feed; a carriage return before it belongs to the line end), positions in the
// protocol's units (UTF-16 code units by default, bytes when the client takes UTF-8), and the
// editor's changes made to the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace relalg {

// How a position's character counts: the protocol's default, or bytes where the client agrees.
enum class position_units { utf16, utf8 };

// A place in a document: 0-based line and character, as the protocol counts them.
struct text_position {
  size_t line = 0;
  size_t character = 0;
};

// The lines of one text, found once and then asked many times. The text must outlive it.
class line_index {
 public:
  explicit line_index(std::string_view text);

  size_t line_count() const { return starts_.size(); }
  // Line `line` (0-based) without its line end; empty past the last line.
  std::string_view line(size_t line) const;
  // The line end that line `line` has: "\r\n", "\n", or "" for a last line without one.
  std::string_view line_end(size_t line) const;

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

// The byte offset in `text` of `at`, a character past the line's end counting as its end; a
// line past the last gives the text's end. One walk over the lines before it.
size_t offset_in(std::string_view text, text_position at, position_units units);

// The protocol's character of byte `byte` of `line` (bytes past the end count as the end).
// A byte that starts no well-formed UTF-8 character counts as one unit (U+FFFD).
size_t character_of(std::string_view line, size_t byte, position_units units);
// The byte of `line` where character `character` starts (the end when past it).
size_t byte_of(std::string_view line, size_t character, position_units units);

// Replaces bytes [from, to) of `text` by `with`; offsets past the end are taken as the end.
void replace_range(std::string& text, size_t from, size_t to, std::string_view with);

// The file path a "file:" URI names, its %XX escapes decoded; "" for any other URI.
std::string path_of_uri(std::string_view uri);

// The word (letters, digits, '_', '.') around byte `byte` of `line`: [first, past).
std::pair<size_t, size_t> word_at(std::string_view line, size_t byte);

}  // namespace relalg
