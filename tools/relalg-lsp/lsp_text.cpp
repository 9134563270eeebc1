// Lines, positions and edits of a document.
#include "lsp_text.h"

#include <algorithm>
#include <utility>

#include "utf8.h"

namespace relalg {

namespace {

// Where the protocol's line that starts at byte `from` ends (the first byte of its line end, or
// the text's end) and where the next one starts (npos after the last line).
struct client_cut {
  size_t end;
  size_t next;
};

// A "\r\n" pair counts as one line end, so in "a\r\nb" the cut from 0 gives end 1 and next 3. A
// text that finishes with a line end gives next equal to its size, hence one more, empty line.
client_cut cut_client_line(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\n') return {i, i + 1};
    if (text[i] == '\r') return {i, i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1};
  }
  return {text.size(), std::string_view::npos};
}

// The character at `line[i]`: its length in bytes and in UTF-16 units. A byte that starts no
// well-formed character stands for U+FFFD, as the JSON the client gets shows it: one of each.
std::pair<size_t, size_t> character_at(std::string_view line, size_t i) {
  const size_t bytes = utf8_length(line, i);
  // The length of 1 keeps the loops that step by it moving; 0 would hold them on the same byte for
  // good.
  if (bytes == 0) return {1, 1};
  // Four bytes encode a character above U+FFFF, which UTF-16 writes as a surrogate pair.
  return {bytes, bytes == 4 ? 2 : 1};
}

// The index of the line of `starts` that holds byte `offset`.
size_t line_holding(const std::vector<size_t>& starts, size_t offset) {
  return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                             starts.begin()) -
         1;
}

}  // namespace

// Two tables are kept because the lines differ: `starts_` breaks at "\n" alone, `client_starts_`
// also at a lone "\r". "a\rb\nc" gives 0, 4 and 0, 2, 4.
line_index::line_index(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    starts_.push_back(i + 1);
  client_starts_.push_back(0);
  for (size_t next = cut_client_line(text, 0).next; next != std::string_view::npos;
       next = cut_client_line(text, next).next)
    client_starts_.push_back(next);
}

std::string_view line_index::line(size_t line) const {
  if (line >= starts_.size()) return {};
  const size_t start = starts_[line];
  size_t end = line + 1 < starts_.size() ? starts_[line + 1] - 1 : text_.size();
  if (end > start && text_[end - 1] == '\r') --end;
  return text_.substr(start, end - start);
}

std::string_view line_index::line_end(size_t line) const {
  if (line + 1 >= starts_.size()) return {};
  const size_t lf = starts_[line + 1] - 1;
  // The first test keeps the look back inside this line; on an empty first line it would read
  // before the text.
  return lf > starts_[line] && text_[lf - 1] == '\r' ? "\r\n" : "\n";
}

// `line` must be below the size of `client_starts_`; unlike line(), this does not check.
std::string_view line_index::client_line(size_t line) const {
  const size_t start = client_starts_[line];
  size_t end = text_.size();
  if (line + 1 < client_starts_.size()) {
    end = client_starts_[line + 1] - 1;
    if (text_[end] == '\n' && end > start && text_[end - 1] == '\r') --end;
  }
  return text_.substr(start, end - start);
}

// An offset within a line end gives the end of its line, since character_of clamps to the line's
// size.
text_position line_index::position_of(size_t offset, position_units units) const {
  offset = std::min(offset, text_.size());
  const size_t line = line_holding(client_starts_, offset);
  return {line, character_of(client_line(line), offset - client_starts_[line], units)};
}

size_t line_index::offset_of(text_position at, position_units units) const {
  if (at.line >= client_starts_.size()) return text_.size();
  return client_starts_[at.line] + byte_of(client_line(at.line), at.character, units);
}

text_position line_index::position(size_t line, size_t byte, position_units units) const {
  if (line >= starts_.size()) return position_of(text_.size(), units);
  return position_of(starts_[line] + std::min(byte, this->line(line).size()), units);
}

line_place line_index::place(text_position at, position_units units) const {
  const size_t offset = offset_of(at, units);
  const size_t line = line_holding(starts_, offset);
  return {line, std::min(offset - starts_[line], this->line(line).size())};
}

// Gives what line_index::offset_of would, but scans from the start of the text instead of building
// the tables.
size_t offset_in(std::string_view text, text_position at, position_units units) {
  size_t start = 0;
  for (size_t line = 0; line < at.line; ++line) {
    start = cut_client_line(text, start).next;
    if (start == std::string_view::npos) return text.size();
  }
  const size_t end = cut_client_line(text, start).end;
  return start + byte_of(text.substr(start, end - start), at.character, units);
}

size_t character_of(std::string_view line, size_t byte, position_units units) {
  byte = std::min(byte, line.size());
  size_t character = 0;
  for (size_t i = 0; i < byte;) {
    const auto [bytes, units16] = character_at(line, i);
    // A byte inside a character counts as that character's start.
    if (i + bytes > byte) break;
    character += units == position_units::utf8 ? bytes : units16;
    i += bytes;
  }
  return character;
}

size_t byte_of(std::string_view line, size_t character, position_units units) {
  size_t counted = 0;
  for (size_t i = 0; i < line.size();) {
    const auto [bytes, units16] = character_at(line, i);
    const size_t n = units == position_units::utf8 ? bytes : units16;
    // A count that falls inside a character gives its first byte: with a four-byte character
    // first, UTF-16 unit 1 gives byte 0 and unit 2 gives byte 4.
    if (counted + n > character) return i;
    counted += n;
    i += bytes;
  }
  return line.size();
}

void replace_range(std::string& text, size_t from, size_t to, std::string_view with) {
  from = std::min(from, text.size());
  // `from` is clamped first because std::clamp needs its bounds in order. A `to` before `from`
  // turns the edit into an insertion at `from`.
  to = std::clamp(to, from, text.size());
  text.replace(from, to - from, with);
}

std::string path_of_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return {};
  uri.remove_prefix(kScheme.size());
  // "file://host/path": only the local host has paths here.
  const size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return {};
  uri.remove_prefix(slash);
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string path;
  for (size_t i = 0; i < uri.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a space; a "%" without two hex digits after it stays as it
    // is. Decoded bytes are not looked at again, so "%2541" gives "%41".
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

std::pair<size_t, size_t> word_at(std::string_view line, size_t byte) {
  const auto in_word = [](char c) {
    // Bytes from 0x80 up count as word bytes, so a multi-byte character is never split; the cast
    // is needed where char is signed.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
  };
  // A `byte` just past a word still finds it, as the first loop looks backwards. With no word on
  // either side the range is empty, both ends at `byte`.
  byte = std::min(byte, line.size());
  size_t first = byte;
  while (first > 0 && in_word(line[first - 1]))
    --first;
  size_t past = byte;
  while (past < line.size() && in_word(line[past]))
    ++past;
  return {first, past};
}

}  // namespace relalg
