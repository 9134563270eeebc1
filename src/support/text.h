// Plain text as people type it into line-based files: its lines, the blanks around a word or a
// line.
#pragma once

#include <string_view>

namespace relalg {

// `s` without the spaces and tabs at its ends, nor the carriage returns at its end (a line
// written on Windows keeps them before its LF). A view into `s`.
std::string_view trimmed(std::string_view s);

// Cuts the first line off `rest`: the text up to the first line feed, without it, or all of it;
// `rest` moves past that line feed, or is left empty. A view into `rest`.
inline std::string_view next_line(std::string_view& rest) {
  const size_t nl = rest.find('\n');
  const std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

}  // namespace relalg
