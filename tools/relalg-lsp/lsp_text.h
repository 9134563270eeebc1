// A document as the editor and the server share it: its text, its lines counted two ways, positions
// in the protocol's units (UTF-16 code units by default, bytes when the client takes UTF-8), and
// the editor's changes made to the text.
//
// The two ways of counting lines are kept apart in every conversion. relalg's lines say what a
// place means: a line ends at a line feed (a carriage return before it belongs to the line end),
// so a finding's line and column, line 1 as the query and a block's header line are counted so.
// The protocol's lines say where the client has a place: a line ends at LF, CRLF or a carriage
// return alone. The two differ only where a carriage return stands alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace relalg {

// How a position's character counts: the protocol's default, or bytes where the client agrees.
enum class position_units { utf16, utf8 };

// A place as the client has it: 0-based line and character, as the protocol counts them.
struct text_position {
  size_t line = 0;
  size_t character = 0;
  bool operator==(const text_position&) const = default;
};

// A place as relalg reads it: one of relalg's lines (0-based) and a byte in it.
struct line_place {
  size_t line = 0;
  size_t byte = 0;
  bool operator==(const line_place&) const = default;
};

// The lines of one text, both ways, found once and then asked many times. The text must outlive
// it.
class line_index {
 public:
  explicit line_index(std::string_view text);

  // relalg's lines.
  size_t line_count() const { return starts_.size(); }
  // relalg's line `line` without its line end; empty past the last line.
  std::string_view line(size_t line) const;
  // The line end that relalg's line `line` has: "\r\n", "\n", or "" for a last line without one.
  std::string_view line_end(size_t line) const;

  // The protocol's lines.
  size_t client_line_count() const { return client_starts_.size(); }

  // The client's position of byte `byte` of relalg's line `line`. A byte past the line's end
  // counts as its end, a line past the last as the text's end, and a byte inside a character (or
  // inside a CRLF) as the place before it.
  text_position position(size_t line, size_t byte, position_units units) const;
  // relalg's place of the client's position `at`. A character past its line's end counts as that
  // end, one inside a character (the second half of a surrogate pair) as the character's start,
  // a line past the last as the text's end: never a byte inside a UTF-8 sequence.
  line_place place(text_position at, position_units units) const;

  // The same two conversions through a byte offset into the text.
  text_position position_of(size_t offset, position_units units) const;
  size_t offset_of(text_position at, position_units units) const;

 private:
  std::string_view client_line(size_t line) const;

  std::string_view text_;
  std::vector<size_t> starts_;         // relalg's lines
  std::vector<size_t> client_starts_;  // the protocol's
};

// The byte offset in `text` of the client's position `at`, as line_index::offset_of gives it, in
// one walk over the lines before it (an edit needs no index of the whole text).
size_t offset_in(std::string_view text, text_position at, position_units units);

// The protocol's character of byte `byte` of `line`, a line without line ends (bytes past the end
// count as the end, a byte inside a character as that character's start). A byte that starts no
// well-formed UTF-8 character counts as one unit (U+FFFD).
size_t character_of(std::string_view line, size_t byte, position_units units);
// The byte of `line` where character `character` starts: the end when past it, the character's
// start when inside it.
size_t byte_of(std::string_view line, size_t character, position_units units);

// Replaces bytes [from, to) of `text` by `with`; offsets past the end are taken as the end.
void replace_range(std::string& text, size_t from, size_t to, std::string_view with);

// The file path a "file:" URI names, its %XX escapes decoded; "" for any other URI.
std::string path_of_uri(std::string_view uri);

// The word (letters, digits, '_', '.') around byte `byte` of `line`: [first, past).
std::pair<size_t, size_t> word_at(std::string_view line, size_t byte);

}  // namespace relalg
