// Integers in text: reading one the way the input format does, and telling whether one is
// written plainly and whether it fits in 32 bits.
#pragma once

#include <cstdint>
#include <string_view>

namespace relalg {

// Reads a number the way atoi does: leading white space, an optional sign, then digits up to the
// first other character; no digits give 0. Beyond the 32-bit range it saturates at the limit.
int32_t parse_int(std::string_view text);

// True for an integer written plainly: an optional sign, then one or more digits, nothing else.
bool is_plain_number(std::string_view text);

// True for a plain number (see is_plain_number) that parse_int saturates.
bool beyond_32_bits(std::string_view plain_number);

}  // namespace relalg
