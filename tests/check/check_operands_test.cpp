#include "check_operands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_query.h"
#include "reader.h"

namespace relalg {
namespace {

const std::vector<shape> kRelations = {
    {true, "Boats", {{"bid", false}, {"bname", true}, {"color", true}}},
    {true, "Sailors", {{"sid", false}, {"sname", true}, {"rating", false}, {"age", false}}},
};

// Each finding on a line of its own: "COLUMN LEVEL: TEXT", then "  fix: FIX" and "(sure)" when
// --fix would make it.
std::string checked(std::string_view query) {
  finding_list out(10);
  check_query(query, kRelations, out);
  std::string shown;
  for (const finding& f : out.take()) {
    shown += std::to_string(f.column) + (f.level == severity::error ? " error: " : " warning: ") +
             f.text + "\n";
    if (!f.fix.empty()) shown += "  fix: " + f.fix + (f.edits.empty() ? "\n" : " (sure)\n");
  }
  return shown;
}

// A call given more operands than it takes is named with its count and the nesting most likely
// meant; what relalg makes of the rest (an odd literal, a name with a comma) is left out.
TEST(CheckOperands, ExtraOperandsNamedWithTheNestingMeant) {
  struct {
    std::string_view query;
    std::string_view expected;
  } cases[] = {
      {"select(Boats, OR(EQ(color,'red'), EQ(color,'green'), EQ(color,'yellow')))",
       "15 error: 'OR' has 3 operands, but takes 2 (two conditions)\n"
       "  fix: OR(EQ(color,'red'), OR(EQ(color,'green'), EQ(color,'yellow'))) (sure)\n"},
      {"select(Boats, AND(NEQ(bid,101), NEQ(bid,104), NEQ(bid,102), NEQ(bid,103)))",
       "15 error: 'AND' has 4 operands, but takes 2 (two conditions)\n"
       "  fix: AND(NEQ(bid,101), AND(NEQ(bid,104), AND(NEQ(bid,102), NEQ(bid,103)))) (sure)\n"},
      {"select(Sailors, GT(rating,7), LT(age,30))",
       "1 error: 'select' has 3 operands, but takes 2 (a relation and one condition)\n"
       "  fix: select(Sailors, AND(GT(rating,7), LT(age,30))) (sure)\n"},
      // "Neither" or "not both": a person has to choose.
      {"select(Boats, NOT(EQ(color,'red'), EQ(color,'green')))",
       "15 error: 'NOT' has 2 operands, but takes 1 (a condition)\n"
       "  fix: NOT(OR(EQ(color,'red'), EQ(color,'green')))\n"},
      {"union(Boats, Boats, Boats)",
       "1 error: 'union' has 3 operands, but takes 2 (two relations)\n"
       "  fix: union(Boats, union(Boats, Boats)) (sure)\n"},
      {"product(Boats,Sailors,Boats)",
       "1 error: 'product' has 3 operands, but takes 2 (two relations)\n"
       "  fix: product(Boats,product(Sailors,Boats)) (sure)\n"},
      // A - B - C, not A - (B - C).
      {"minus(Boats, Boats, Boats, Boats)",
       "1 error: 'minus' has 4 operands, but takes 2 (two relations)\n"
       "  fix: minus(minus(minus(Boats, Boats), Boats), Boats) (sure)\n"},
      {"select(Boats, EQ(color, 'red', 'green'))",
       "15 error: 'EQ' has 3 operands, but takes 2 (an attribute and a literal or another "
       "attribute)\n"},
      {"rename(Sailors, S, a, b, c, d)",
       "1 error: 'rename' has 6 operands, but takes 2 (a relation and a new name, with its "
       "attribute names in parentheses)\n"
       "  fix: rename(Sailors, S(a, b, c, d)) (sure)\n"},
      {"rename(Sailors, S, (a, b, c, d))",
       "1 error: 'rename' has 3 operands, but takes 2 (a relation and a new name, with its "
       "attribute names in parentheses)\n"
       "  fix: rename(Sailors, S(a, b, c, d)) (sure)\n"},
      // Both calls are named, each with its own fix.
      {"select(Boats,OR(EQ(bid,1),EQ(bid,2),OR(EQ(bid,3),EQ(bid,4),EQ(bid,5))))",
       "14 error: 'OR' has 3 operands, but takes 2 (two conditions)\n"
       "  fix: OR(EQ(bid,1),OR(EQ(bid,2),OR(EQ(bid,3),EQ(bid,4),EQ(bid,5)))) (sure)\n"
       "37 error: 'OR' has 3 operands, but takes 2 (two conditions)\n"
       "  fix: OR(EQ(bid,3),OR(EQ(bid,4),EQ(bid,5))) (sure)\n"},
      // A mistake of its own inside still shows: the rest is checked as the fix reads.
      {"select(Boats, OR(EQ(colr,'red'), EQ(color,'green'), EQ(color,'yellow')))",
       "15 error: 'OR' has 3 operands, but takes 2 (two conditions)\n"
       "  fix: OR(EQ(colr,'red'), OR(EQ(color,'green'), EQ(color,'yellow'))) (sure)\n"
       "21 warning: no attribute 'colr' in 'Boats' (bid, bname, color) (did you mean "
       "'color'?)\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checked(c.query), c.expected) << "query: " << c.query;
}

// The note says what relalg does with the rest, in the piece it ends up in.
TEST(CheckOperands, NoteSaysWhereTheRestGoes) {
  finding_list out(10);
  check_query("select(Boats, AND(NEQ(bid,101), NEQ(bid,104), NEQ(bid,102)))", kRelations, out);
  const std::vector<finding> found = out.take();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].note,
            "relalg cuts at the first ',' outside parentheses only: it takes '104),NEQ(bid,102' "
            "as one operand of 'NEQ', so 'NEQ(bid,102)' is never tested as a condition of its "
            "own");
}

// A parenthesis missing, one too many or in the wrong place: named once, where it goes, with
// the query as it reads with it fixed; severity by what relalg makes of it.
TEST(CheckOperands, ParenthesesNamedWhereTheyGo) {
  struct {
    std::string_view query;
    std::string_view expected;
  } cases[] = {
      {"project(select(Sailors, GT(rating, 7), sname)",
       "15 error: this '(' is never closed\n"
       "  fix: project(select(Sailors, GT(rating, 7)), sname) (sure)\n"},
      {"project(select(Sailors, GT(rating, 7))), sname)",
       "39 error: this ')' is one too many\n"
       "  fix: project(select(Sailors, GT(rating, 7)), sname) (sure)\n"},
      // The same text with it or without it: relalg cuts the project's names at a ')'.
      {"project(Sailors, sname))",
       "24 warning: this ')' closes no '('\n  fix: project(Sailors, sname) (sure)\n"},
      // Without it, relalg looks for a relation named 'Boats)'.
      {"union(Boats, Boats))",
       "20 error: this ')' closes no '('\n  fix: union(Boats, Boats) (sure)\n"},
      {"project(select(Sailors, GT(rating, 7), sname))",
       "45 error: this ')' closes 'select(' too late\n"
       "  fix: project(select(Sailors, GT(rating, 7)), sname) (sure)\n"},
      // No one place stands out.
      {"union(union(Boats, Boats", "12 error: this '(' is never closed\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checked(c.query), c.expected) << "query: " << c.query;
}

// Quotes do not protect '(', ')' or ',': a literal holding one is named wherever it changes
// relalg's cut, however far out, and nowhere else.
TEST(CheckOperands, LiteralThatChangesTheCut) {
  struct {
    std::string_view query;
    std::string_view expected;
  } cases[] = {
      {"project(select(Boats, EQ(color, '(')), bname)",
       "34 warning: a '(' inside a text literal\n"},
      {"select(Boats, EQ('a,b', color))", "20 warning: a ',' inside a text literal\n"},
      {"select(Boats, OR(EQ(color, 'x,y'), EQ(color, '(z)')))", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checked(c.query), c.expected) << "query: " << c.query;
}

}  // namespace
}  // namespace relalg
