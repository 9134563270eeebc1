#include "numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace relalg {
namespace {

TEST(ParseInt, ReadsLikeAtoiAndSaturates) {
  struct {
    std::string_view text;
    int32_t value;
  } cases[] = {
      {"12abc", 12},
      {"abc", 0},
      {"-5", -5},
      {" 7", 7},
      {"\t\n+8", 8},
      {"", 0},
      {"-", 0},
      {"- 3", 0},
      {"'3'", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"99999999999999999999999", 2147483647},
      {"007", 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_int(c.text), c.value) << "text: " << c.text;
}

// beyond_32_bits is the checker's word for "parse_int saturates this": the two must agree at the
// edges of the range, whatever sign and leading zeros the number is written with.
TEST(Numbers, PlainNumbersBeyond32BitsAreTheOnesParseIntSaturates) {
  struct {
    std::string_view text;
    bool plain;
    bool beyond;
  } cases[] = {
      {"0", true, false},           {"-0", true, false},
      {"2147483647", true, false},  {"+002147483647", true, false},
      {"2147483648", true, true},   {"00000000002147483648", true, true},
      {"-2147483648", true, false}, {"-2147483649", true, true},
      {"12345678901", true, true},  {"9999999999", true, true},
      {"", false, false},           {"-", false, false},
      {" 7", false, false},         {"7a", false, false},
      {"+-7", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_number(c.text), c.plain) << "text: " << c.text;
    if (!c.plain) continue;
    EXPECT_EQ(beyond_32_bits(c.text), c.beyond) << "text: " << c.text;
    // Every plain number here fits in 64 bits, so saturation shows as a changed value.
    EXPECT_EQ(beyond_32_bits(c.text), std::stoll(std::string(c.text)) != parse_int(c.text))
        << "text: " << c.text;
  }
}

}  // namespace
}  // namespace relalg
