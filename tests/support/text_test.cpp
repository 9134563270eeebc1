#include "text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace relalg {
namespace {

// A key line or a constraint line as a person or an editor on another system leaves it.
TEST(Text, TrimmedDropsBlanksAroundAndLineEndsAfter) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {" \t \r", ""},
      {"q1 2 project(R, a)", "q1 2 project(R, a)"},
      {"\t q1  2 \t", "q1  2"},           // blanks inside stay
      {"data x.txt \r\r", "data x.txt"},  // a line end written twice
      {"\rq1", "\rq1"},                   // a carriage return only ends a line
  };
  for (const auto& c : cases)
    EXPECT_EQ(trimmed(c.text), c.trimmed) << testing::PrintToString(std::string(c.text));
}

TEST(Text, TrimmedIsAViewIntoItsText) {
  const std::string_view line = "  names  ";
  EXPECT_EQ(trimmed(line).data(), line.data() + 2);
}

}  // namespace
}  // namespace relalg
