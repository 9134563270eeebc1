#include "check_sql.h"

#include <gtest/gtest.h>

#include <string>

namespace relalg {
namespace {

// Line 1 in SQL is named where it stands, and the simple forms come back in relalg's notation
// as a fix that replaces the whole line; other SQL gets advice, not a guess.
TEST(CheckSql, SelectFromLineAndItsFix) {
  struct {
    std::string_view line;
    size_t column;         // 0: no finding
    std::string_view fix;  // the whole line's replacement, or "" for advice only
  } cases[] = {
      {"SELECT name FROM Students WHERE year = 2;", 1,
       "project(select(Students, EQ(year, 2)), name)"},
      {" \tselect * from R where a <> 'x' and b >= -3\t", 3,
       "select(R, AND(NEQ(a, 'x'), GTE(b, -3)))"},
      {"SELECT a, b FROM R", 1, "project(R, a, b)"},
      {"SELECT DISTINCT a FROM R", 1, ""},
      {"SELECT a FROM R, S WHERE R.x = S.y", 1, ""},
      {"SELECT a FROM R WHERE a = b", 1, ""},
      {"SELECT a", 0, ""},
      {"project(R, a)", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const std::optional<finding> f = sql_query(c.line);
    if (c.column == 0) {
      EXPECT_FALSE(f.has_value());
      continue;
    }
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->column, c.column);
    EXPECT_EQ(f->text, "line 1 holds SQL, which relalg does not read");
    if (c.fix.empty()) {
      EXPECT_TRUE(f->edits.empty());
    } else {
      ASSERT_EQ(f->edits.size(), 1u);
      EXPECT_EQ(f->edits[0].text, c.fix);
      EXPECT_EQ(f->edits[0].to, c.line.size());
    }
  }
}

}  // namespace
}  // namespace relalg
