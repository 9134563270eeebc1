#include <gtest/gtest.h>

#include <string>

#include "grade.h"

namespace relalg {
namespace {

// What a grading platform reads must be valid JSON whatever a student's file holds.
TEST(JsonString, EscapesWhatJsonCannotHoldAsItIs) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab\r", "\"line\\nnext\\ttab\\r\""},
      {std::string("\x01", 1), "\"\\u0001\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // UTF-8 passes as it is
      {"caf\xE9", "\"caf\\ufffd\""},       // a Latin-1 byte is no character
      {"\xE2\x82", "\"\\ufffd\\ufffd\""},  // a character cut short
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_string(c.text), c.json) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace relalg
