// Lines, positions and edits of a document.
#include "lsp_text.h"

#include <algorithm>
#include <utility>

#include "utf8.h"

namespace relalg {

line_index::line_index(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    starts_.push_back(i + 1);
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
  return lf > starts_[line] && text_[lf - 1] == '\r' ? "\r\n" : "\n";
}

size_t offset_in(std::string_view text, text_position at, position_units units) {
  size_t start = 0;
  for (size_t line = 0; line < at.line; ++line) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) return text.size();
    start = lf + 1;
  }
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return start + byte_of(text.substr(start, end - start), at.character, units);
}

namespace {

// The character at `line[i]`: its length in bytes and in UTF-16 units. A byte that starts no
// well-formed character stands for U+FFFD, as the JSON the client gets shows it: one of each.
std::pair<size_t, size_t> character_at(std::string_view line, size_t i) {
  const size_t bytes = utf8_length(line, i);
  if (bytes == 0) return {1, 1};
  return {bytes, bytes == 4 ? 2 : 1};
}

}  // namespace

size_t character_of(std::string_view line, size_t byte, position_units units) {
  byte = std::min(byte, line.size());
  if (units == position_units::utf8) return byte;
  size_t character = 0;
  for (size_t i = 0; i < byte;) {
    const auto [bytes, units16] = character_at(line, i);
    character += units16;
    i += bytes;
  }
  return character;
}

size_t byte_of(std::string_view line, size_t character, position_units units) {
  if (units == position_units::utf8) return std::min(character, line.size());
  size_t counted = 0;
  for (size_t i = 0; i < line.size();) {
    if (counted >= character) return i;
    const auto [bytes, units16] = character_at(line, i);
    counted += units16;
    i += bytes;
  }
  return line.size();
}

void replace_range(std::string& text, size_t from, size_t to, std::string_view with) {
  from = std::min(from, text.size());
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
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
  };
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
