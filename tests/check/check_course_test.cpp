// Course files, written as students write them: right files that look odd give no finding; in
// each file with a slip, the slip is named by its cause at its line and nothing follows from it;
// --fix either leaves the file alone or gives a file on which relalg writes the report of the
// file meant.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check_fix.h"
#include "check_input.h"
#include "run.h"
#include "test_util.h"

namespace relalg {
namespace {

std::string read_course(std::string_view name) {
  std::ifstream in(std::string(RELALG_CHECK_COURSE) + "/" + std::string(name) + ".txt",
                   std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using test::report_of;

std::string shown(const std::vector<finding>& findings) {
  std::string out;
  for (const finding& f : findings) {
    out += std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.text + "\n";
  }
  return out;
}

TEST(CheckCourse, RightFilesGiveNoFinding) {
  for (const std::string_view name :
       {"right_apostrophes", "right_negative_balance", "right_spaced_query",
        "right_varchar_double_quotes", "right_self_join_renamed", "right_union_other_names",
        "right_unicode_crlf", "right_difference_of_projections"}) {
    const std::vector<finding> found = check_input(read_course(name));
    EXPECT_TRUE(found.empty()) << name << ":\n" << shown(found);
  }
}

TEST(CheckCourse, EachSlipIsNamedByItsCauseAndNeverFixedToAnotherResult) {
  struct {
    std::string_view name;   // NAME.txt, and NAME.meant.txt the file meant
    size_t line;             // where the cause is; every finding stands on it
    std::string_view cause;  // the first words of the first finding
  } cases[] = {
      {"slip_charge_int", 3, "the name 'charge' holds 'char'"},
      {"slip_query_two_lines", 1, "the query goes on over line 2"},
      {"slip_sql", 1, "line 1 holds SQL"},
      {"slip_header_commas", 3, "no space after this comma"},
      {"slip_title", 1, "line 1 must be the query, and this looks like a title"},
      {"slip_thousands", 1, "'50,000' is a number with a thousands separator"},
      {"slip_quoted_number", 1, "''30'' is a text literal, but 'age' is an integer"},
      {"slip_unquoted_text", 5, "this text is not between single quotes"},
      {"slip_comment_line", 3, "this line looks like a comment"},
      {"slip_select_three_operands", 1, "'select' has 3 operands"},
      {"slip_missing_type", 3, "no type after 'dno'"},
      {"slip_product_same_names", 1, "'id' names 2 attributes"},
  };
  size_t fixed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = read_course(c.name);
    const std::string meant = read_course(std::string(c.name) + ".meant");
    ASSERT_TRUE(check_input(meant).empty()) << "the file meant has findings";
    const std::vector<finding> found = check_input(input);
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(found[0].text.starts_with(c.cause)) << shown(found);
    for (const finding& f : found)
      EXPECT_EQ(f.line, c.line) << shown(found);
    const fixed_input f = fix_input(input);
    if (f.text == input) continue;
    ++fixed;
    EXPECT_TRUE(check_input(f.text).empty()) << f.text;
    EXPECT_EQ(report_of(f.text), report_of(meant)) << f.text;
  }
  // The slips with an only likely fix are fixed, not left alone.
  EXPECT_EQ(fixed, 9u);
}

}  // namespace
}  // namespace relalg
