// UTF-8: where a text's bytes form characters. One decoder for every place that shows a text to
// a person or hands it to another program.
#pragma once

#include <cstddef>
#include <string_view>

namespace relalg {

// The length in bytes of the well-formed UTF-8 character that starts at text[i] (1 for ASCII), or
// 0 where none does: a stray continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF or a character cut by the end. REQUIRES: i < text.size().
size_t utf8_length(std::string_view text, size_t i);

// True when the whole text is well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace relalg
