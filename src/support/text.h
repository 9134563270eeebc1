// Plain text as people type it into line-based files: the blanks around a word or a line.
#pragma once

#include <string_view>

namespace relalg {

// `s` without the spaces and tabs at its ends, nor the carriage returns at its end (a line
// written on Windows keeps them before its LF). A view into `s`.
std::string_view trimmed(std::string_view s);

}  // namespace relalg
