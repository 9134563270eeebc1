#include "check_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace relalg {
namespace {

// A data line written as the format asks changes only what relalg would read otherwise, and
// leaves alone what a fix cannot tell.
TEST(CheckLines, RecordAsTheFormatAsks) {
  const shape s = {true, "R", {{"id", false}, {"name", true}, {"n", false}}};
  struct {
    std::string_view line;
    std::string_view expected;
  } cases[] = {
      {"1, 'Ann', 42", "1,'Ann',42"},
      {"1,\t'Ann' ,42", "1,'Ann',42"},
      {"1,Ann,42", "1,'Ann',42"},
      {"1,\"Ann\",42", "1,'Ann',42"},
      {"'1','Ann',42", "1,'Ann',42"},
      {"1,\u2018Ann\u2019,\u201342", "1,'Ann',-42"},
      {"1,\u00a0'Ann',42", "1,'Ann',42"},
      // A quote that pairs up across a comma: which fields were meant is not clear.
      {"1,'Lee, Ann',42", "1,'Lee, Ann',42"},
      {"1,\u2018Lee, Ann\u2019,42", "1,\u2018Lee, Ann\u2019,42"},
      // Texts hold anything between their quotes; fields past the schema stay.
      {"1,'It\u2019s  ok',42,extra, x", "1,'It\u2019s  ok',42,extra, x"},
      // Too few fields are not made up; a number that is none stays.
      {"1, 'Ann'", "1,'Ann'"},
      {"x1, 'Ann', 4k", "x1,'Ann', 4k"},
      {"1,'Ann',\u2013x", "1,'Ann',\u2013x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fixed_record(c.line, s), c.expected) << "line: " << c.line;
}

TEST(CheckLines, LookalikesNamed) {
  const lookalike* l = lookalike_at("\u2019s");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(in_place_of(*l),
            "a right single quotation mark \u2019 (U+2019) in place of the plain quote '");
  EXPECT_EQ(lookalike_before("5\u2212"), lookalike_at("\u2212"));
  EXPECT_EQ(lookalike_at("'"), nullptr);
  EXPECT_EQ(lookalike_at("\xC3\xA9"), nullptr);  // an e with an acute accent is a letter
}

}  // namespace
}  // namespace relalg
