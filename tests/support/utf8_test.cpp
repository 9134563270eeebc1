#include "utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace relalg {
namespace {

TEST(Utf8, LengthOfTheCharacterAtEachStart) {
  const struct {
    std::string_view text;
    size_t length;  // of the character at the start
  } cases[] = {
      {"a", 1},
      {"\xC3\xA9", 2},          // e acute
      {"\xE2\x82\xAC", 3},      // euro sign
      {"\xF0\x9F\x98\x80", 4},  // an emoji
      {"\x80", 0},              // a stray continuation byte
      {"\xC0\xAF", 0},          // overlong
      {"\xE0\x80\xAF", 0},      // overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xE2\x82", 0},          // cut by the end
      {"\xC3(", 0},             // not followed by a continuation byte
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf8_length(c.text, 0), c.length) << testing::PrintToString(std::string(c.text));
}

TEST(Utf8, WholeTexts) {
  EXPECT_TRUE(is_utf8(""));
  EXPECT_TRUE(is_utf8("caf\xC3\xA9 au lait"));
  EXPECT_FALSE(is_utf8("caf\xE9"));
}

}  // namespace
}  // namespace relalg
