/*
 * Runs tables of short texts through the functions that cut a query apart: operands, outer form,
 * quoted text and name lists. Malformed rows stand beside well-formed ones, so the result for
 * unbalanced parentheses or missing quotes is pinned too. A failing row prints its text, and the
 * rows after it still run.
 */
#include "syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common.h"

namespace relalg {
namespace {

// A position of -1 means no comma at depth zero; both sides are then the whole text, and has_comma
// tells that from a split. In ")a,b" the depth is below zero at the comma, while ")(a,b" is back
// at zero. Quotes hide nothing: "'x,y',a" splits at 2.
TEST(OperandSplit, FirstCommaAtDepthZero) {
  struct {
    std::string_view text;
    std::ptrdiff_t comma;
    std::string_view left;
    std::string_view right;
  } cases[] = {
      {"a,b,c", 1, "a", "b,c"}, {"f(a,b),c", 6, "f(a,b)", "c"},
      {"R", -1, "R", "R"},      {",R", 0, "", "R"},
      {"R,", 1, "R", ""},       {")a,b", -1, ")a,b", ")a,b"},
      {")(a,b", 3, ")(a", "b"}, {"'x,y',a", 2, "'x", "y',a"},
      {"", -1, "", ""},         {"select(R,EQ(a,1)),S", 17, "select(R,EQ(a,1))", "S"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findfirstcolonoutofpharses(c.text), c.comma) << "text: " << c.text;
    const operand_split ops = split_operands(c.text);
    EXPECT_EQ(ops.left, c.left) << "text: " << c.text;
    EXPECT_EQ(ops.right, c.right) << "text: " << c.text;
    EXPECT_EQ(ops.has_comma, c.comma >= 0) << "text: " << c.text;
  }
}

// The last character is dropped unseen, parenthesis or not: "f(x" loses its x, and "union", having
// no "(", gives "unio".
TEST(OuterForm, WordAndArguments) {
  struct {
    std::string_view text;
    std::string_view word;
    std::string_view args;
  } cases[] = {
      {"select(R,GT(a,1))", "select", "R,GT(a,1)"},
      {"select(R,EQ(a,1)", "select", "R,EQ(a,1"},
      {"select(", "select", ""},
      {"(R)", "", "R"},
      {"union", "union", "unio"},
      {"R", "R", ""},
      {"", "", ""},
      {"f(x", "f", ""},
  };
  for (const auto& c : cases) {
    const outer_form f = take_outer_form(c.text);
    EXPECT_EQ(f.word, c.word) << "text: " << c.text;
    EXPECT_EQ(f.args, c.args) << "text: " << c.text;
  }
}

// The reader stores a text as its place in the line, so even the empty text must lie there.
TEST(Unquote, DropsTheFirstAndLastCharacterAndStaysInsideTheText) {
  struct {
    std::string text;
    std::string_view held;
  } cases[] = {
      {"'Ann'", "Ann"}, {"''", ""}, {"'", ""}, {"A", ""}, {"", ""}, {"Ann", "n"}, {" 'x'", "'x"},
  };
  for (const auto& c : cases) {
    const std::string_view t = unquote(c.text);
    EXPECT_EQ(t, c.held) << "text: " << c.text;
    // Equality compares characters only, so an empty view from elsewhere would pass the check
    // above.
    EXPECT_NE(offset_within(c.text, t), std::string_view::npos) << "text: " << c.text;
  }
}

// An empty stretch still gives one empty name, never an empty list. A start of 2 skips "S(".
TEST(NameList, CutsBetweenSeparatorsUpToTheFirstParenthesis) {
  using names = std::vector<std::string>;
  struct {
    std::string_view text;
    size_t from;
    names expected;
  } cases[] = {
      {"a,b", 0, {"a", "b"}},
      {"", 0, {""}},
      {"a,", 0, {"a", ""}},
      {",a", 0, {"", "a"}},
      {"a,,b", 0, {"a", "", "b"}},
      {"a)b", 0, {"a"}},
      {"S(x,y)", 2, {"x", "y"}},
      {"S()", 2, {""}},
      {"S(x,y)z", 2, {"x", "y"}},
      {"S(x,y", 2, {"x", "y"}},
      {"S(", 2, {""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cut_name_list(c.text, c.from), c.expected) << c.text;
}

}  // namespace
}  // namespace relalg
