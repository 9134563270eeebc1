/*
 * Runs check_query on small malformed or pointless queries over one relation and compares what it
 * reports, word for word, with the expected text. The helper checked turns the findings into one
 * string, a line per finding in the order the list gives them, so a missing, extra or reordered
 * finding fails a case just as a changed word does. Each case here expects exactly one finding.
 */
#include "check_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relalg {
namespace {

// Each finding on one line: "COLUMN LEVEL: TEXT | NOTE".
std::string checked(std::string_view query, const std::vector<shape>& relations) {
  finding_list out(10);
  check_query(query, relations, out);
  std::string shown;
  for (const finding& f : out.take()) {
    // Only the column, level, text and note are pinned here; a finding's fix is not written out.
    // The note follows the bar even when it is empty.
    shown += std::to_string(f.column) + (f.level == severity::error ? " error: " : " warning: ") +
             f.text + " | " + f.note + "\n";
  }
  return shown;
}

// The word lists and the one-operand findings are built from the syntax tables; they must read
// exactly as relalg-check has always written them.
TEST(CheckQuery, FindingsBuiltFromTheWordTables) {
  const std::vector<shape> relations = {{true, "R", {{"a", false}, {"b", true}}}};
  // Columns count from 1. In select(R,EQU(a,1)) the text before the condition is nine characters
  // long, so the finding stands at column 10, while a finding about the outermost call stands at
  // column 1.
  struct {
    std::string_view query;
    std::string_view expected;
  } cases[] = {
      {"selct(R,EQ(a,1))",
       "1 error: 'selct' is not an operator (did you mean 'select'?) | relalg writes \"debug "
       "please\" and uses the empty relation; the operators are rename, project, select, "
       "product, union and minus\n"},
      {"select(R,EQU(a,1))",
       "10 error: 'EQU' is not a condition word (did you mean 'EQ'?) | relalg writes \"wrong "
       "expr in selection\" for every record and keeps them all; the words are EQ, NEQ, LT, LTE, "
       "GT, GTE, AND, OR and NOT\n"},
      {"rename(R)",
       "1 warning: 'rename' gives no new name | without a ',' outside parentheses relalg uses "
       "'R' as both the relation and the new name\n"},
      {"project(R)",
       "1 warning: 'project' names no attributes | without a ',' outside parentheses relalg uses "
       "'R' as both the relation and the list of names\n"},
      {"select(R)",
       "1 warning: 'select' has no condition | without a ',' outside parentheses relalg uses 'R' "
       "as both the relation and the condition\n"},
      {"minus(R)",
       "1 warning: 'minus' has one operand | without a ',' outside parentheses relalg uses the "
       "whole argument for both operands: minus(X) is minus(X,X)\n"},
      {"select(R,OR(EQ(a,1)))",
       "10 warning: 'OR' has one condition | relalg uses it for both: OR(c) is OR(c,c)\n"},
      {"select(R,EQ(a))", "10 warning: 'EQ' has one operand | relalg compares 'a' with itself\n"},
      {"select(R,LT(a,a))",
       "10 warning: 'a' is compared with itself | the condition holds for no record\n"},
      {"select(R,GTE(a,a))",
       "10 warning: 'a' is compared with itself | the condition holds for every record\n"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows each case that fails.
  for (const auto& c : cases)
    EXPECT_EQ(checked(c.query, relations), c.expected) << "query: " << c.query;
}

}  // namespace
}  // namespace relalg
