// What every companion's report rests on: how many findings of one kind show, where each lands,
// the form editors turn into links, and the fixes made on a line.
#include "finding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relalg {
namespace {

TEST(FindingList, ShowsAFewOfAKindThenOneNoteAtTheFirstHidden) {
  finding_list list(2);
  for (size_t line = 2; line <= 6; ++line) {
    finding f(line, 3, severity::warning, "a text without quotes");
    f.edits.push_back({line, 2, 3, "'"});
    list.add("unquoted", f);
  }
  list.add("other", finding(4, 1, severity::error, "a field too many"));
  list.end_scope("relation R");
  const std::vector<finding> shown = list.take();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].line, 2u);
  EXPECT_EQ(shown[1].line, 3u);
  // Ordered by place: the other kind's finding on line 4 before the note placed at line 4,
  // column 3, where the first hidden one stands.
  EXPECT_EQ(shown[2].text, "a field too many");
  EXPECT_EQ(shown[3].level, severity::note);
  EXPECT_EQ(shown[3].line, 4u);
  EXPECT_EQ(shown[3].text,
            "3 more like \"a text without quotes\" in relation R, from here on, not shown");
  // The hidden findings' fixes are still made by --fix.
  EXPECT_EQ(list.take_hidden_edits().size(), 3u);
}

TEST(FindingList, AScopeStartsItsCountsAfresh) {
  finding_list list(1);
  list.add("k", finding(1, 1, severity::warning, "x"));
  list.end_scope("relation R");
  list.add("k", finding(5, 1, severity::warning, "x"));
  list.end_scope("relation S");
  EXPECT_EQ(list.take().size(), 2u);
}

TEST(FormatFinding, CompilersFormWithTheLineACaretANoteAndAFix) {
  finding f(1, 8, severity::error, "no relation named 'Staf'", "relalg gives the empty relation");
  f.fix = "select(Staff, GT(a, 1))";
  const std::string out =
      format_findings("in.txt", "select(Staf, GT(a, 1))\n\nR(a int)\n", std::vector{f});
  EXPECT_EQ(out,
            "in.txt:1:8: error: no relation named 'Staf'\n"
            "select(Staf, GT(a, 1))\n"
            "       ^\n"
            "in.txt:1:8: note: relalg gives the empty relation\n"
            "in.txt:1:8: fix: select(Staff, GT(a, 1))\n");
}

TEST(FormatFinding, ALongLineIsCutAroundTheColumnAndTabsKeepTheCaretInPlace) {
  const std::string line = std::string(200, 'a') + "\tX" + std::string(200, 'b');
  finding f(3, 202, severity::warning, "here");
  std::string out;
  format_finding(out, "f", line, f);
  const size_t shown = out.find('\n') + 1;
  const std::string text = out.substr(shown, out.find('\n', shown) - shown);
  const std::string caret = out.substr(out.find('\n', shown) + 1);
  EXPECT_TRUE(text.starts_with("...")) << text;
  EXPECT_TRUE(text.ends_with("...")) << text;
  // The caret stands under the X: as many columns before it, the tab kept as a tab.
  const size_t x = text.find('X');
  ASSERT_NE(x, std::string::npos);
  EXPECT_EQ(caret.size(), x + 2) << caret;  // the caret and the line end
  EXPECT_EQ(caret[x - 1], '\t');
  EXPECT_EQ(caret[x], '^');
}

TEST(WithEdits, MakesEditsInPlaceOrderAndLeavesOutOverlapsAndRepeats) {
  const struct {
    std::vector<edit> edits;
    std::string out;
  } cases[] = {
      {{}, "GT(a,1)"},
      {{{1, 0, 2, "GTE"}}, "GTE(a,1)"},
      {{{1, 5, 6, "2"}, {1, 0, 2, "LT"}}, "LT(a,2)"},     // any order
      {{{1, 0, 2, "LT"}, {1, 1, 3, "X"}}, "LT(a,1)"},     // the overlapping one goes
      {{{1, 3, 3, "b,"}, {1, 3, 3, "b,"}}, "GT(b,a,1)"},  // a repeat is made once
      {{{1, 6, 99, ""}}, "GT(a,1)"},                      // past the line: left out
  };
  for (const auto& c : cases)
    EXPECT_EQ(with_edits("GT(a,1)", c.edits), c.out);
}

TEST(Suggestions, ATypoIsNamedACaseSlipToo) {
  const std::vector<std::string_view> names = {"Staff", "Dept", "Enrolled"};
  EXPECT_EQ(nearest("Staf", names), "Staff");
  EXPECT_EQ(nearest("staff", names), "Staff");
  EXPECT_EQ(nearest("Courses", names), "");
  EXPECT_EQ(same_but_case("DEPT", names), "Dept");
  EXPECT_EQ(same_but_case("Dep", names), "");
  EXPECT_EQ(did_you_mean("Enroled", names), " (did you mean 'Enrolled'?)");
}

TEST(Quoted, BytesThatWouldNotShowAreWrittenAsHex) {
  EXPECT_EQ(relalg::quoted("Ann"), "'Ann'");
  EXPECT_EQ(relalg::quoted(std::string("a\tb\x01", 4)), "'a\\x09b\\x01'");
  EXPECT_EQ(relalg::quoted("caf\xC3\xA9"), "'caf\xC3\xA9'");
  EXPECT_EQ(relalg::quoted("caf\xE9"), "'caf\\xE9'");
  EXPECT_EQ(kinds_of(shape{true, "R", {{"a", false}, {"b", true}}}), "'R' (int, char)");
  EXPECT_EQ(listed({"a", "b", "c"}), "a, b and c");
}

}  // namespace
}  // namespace relalg
