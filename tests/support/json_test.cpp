#include "json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace relalg {
namespace {

// What a grading platform or a page reads must be valid JSON whatever a student's file holds.
TEST(JsonString, EscapesWhatJsonCannotHoldAsItIs) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab\r", "\"line\\nnext\\ttab\\r\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},            // UTF-8 passes as it is
      {"caf\xE9", "\"caf\xEF\xBF\xBD\""},            // a Latin-1 byte is no character
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a character cut short
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_string(c.text), c.json) << testing::PrintToString(c.text);
}

TEST(JsonNumber, WholeNumbersWithoutPointAndNoInfinity) {
  EXPECT_EQ(json_number(3), "3");
  EXPECT_EQ(json_number(2.5), "2.5");
  EXPECT_EQ(json_number(-0.125), "-0.125");
  EXPECT_EQ(json_number(HUGE_VAL), "null");
  EXPECT_EQ(json_number(std::nan("")), "null");
}

}  // namespace
}  // namespace relalg
