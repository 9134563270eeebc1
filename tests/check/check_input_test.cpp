/*
 * Runs check_input over small inputs and compares what it returns with the line, column, level and
 * first words expected. One table holds mistakes, along with a few inputs that stay just within a
 * limit, and a row fails on a finding that is lacking, extra, misplaced or out of order. A second
 * list pairs correct queries with fixed relations, and there even a note is a failure. The last
 * test hands findings and input to format_findings and checks the printed text, caret line
 * included. Inputs are strings in the code, so an expected place can be counted by hand.
 */
#include "check_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relalg {
namespace {

// Unlike the struct of the same name in the repair tests, it has a column and can expect notes.
// Both sit in unnamed namespaces, so the two definitions do not clash.
struct expected_finding {
  size_t line;
  // Counted from 1 and pointing at the cause, which may lie just past the end of the line:
  // "1,'Ann'" has 7 characters, and its lacking field is reported at column 8. For a surplus field
  // it is the comma before it, column 13 in "1,'Ann',4200,7".
  size_t column;
  severity level;
  // Compared with starts_with, so the rest of a message may be reworded without touching the
  // table. An empty value would match whatever the text says.
  std::string_view starts;  // the first words of the text
};

// Writes notes and columns as well, since the tests here depend on both. The result is empty only
// when there are no findings at all, which is what the test of correct inputs relies on.
std::string describe(const std::vector<finding>& findings) {
  std::string out;
  for (const finding& f : findings) {
    out += std::to_string(f.line) + ":" + std::to_string(f.column) + " " +
           (f.level == severity::error  ? "error"
            : f.level == severity::note ? "note"
                                        : "warning") +
           ": " + f.text + "\n";
  }
  return out;
}

// union(union(...(R,R),R)...,R), `depth` calls deep.
std::string deep_unions(int depth) {
  // Needs a depth of at least 1; with 0 the result would be "R,R)", which closes a parenthesis it
  // never opened.
  std::string q;
  for (int i = 0; i < depth; ++i)
    q += "union(";
  // Gives the innermost call both its operands and its ')'.
  q += "R,R)";
  // Starts at 1 because the innermost call is closed already; each turn gives the next call
  // outwards its second operand. For depth 2 the steps are "union(union(", then "R,R)", then
  // ",R)", which makes union(union(R,R),R).
  for (int i = 1; i < depth; ++i)
    q += ",R)";
  return q;
}

// The relation most cases query, written the way the format asks.
const std::string kStaff = "\n\nStaff(id int, name char(12), salary int)\n1,'Ann',4200\n";

// Each row expects the complete list of findings, so it also shows what must not be reported: with
// a parenthesis left open, for example, the attributes and relations behind it raise nothing more.
// A new check that fires on one of these inputs needs its finding added to that row.
TEST(CheckInput, EachMistakeIsFoundAtItsPlace) {
  using enum severity;
  struct {
    // Used only in the failure message, to tell which row went wrong.
    std::string_view what;
    std::string input;
    // May be written in an order that reads well, because a copy is sorted before the comparison.
    // The rows that expect nothing mark a limit: 54 empty lines between two blocks still pass. In
    // the nesting row, each "union(" takes 6 characters, so 1000 calls fill columns 1 to 6000 and
    // call 1001, the first one too deep, starts at column 6001.
    std::vector<expected_finding> expected;
  } cases[] = {
      // The file.
      {"byte-order mark", "\xEF\xBB\xBFStaff" + kStaff, {{1, 1, error, "the file starts"}}},
      {"block without its empty line",
       "Staff" + kStaff + "Dept(dno int)\n10\n",
       {{5, 1, error, "this looks like a header"}}},
      {"55 empty lines",
       "Staff" + kStaff + "\n" + std::string(55, '\n') + "Dept(dno int)\n",
       {{61, 1, error, "more than 54 empty lines"}}},
      {"54 empty lines are fine",
       "Staff" + kStaff + "\n" + std::string(53, '\n') + "D(a int)\n",
       {}},
      {"header on the last line without a line end",
       "Staff" + kStaff + "\nDept(dno int)",
       {{6, 1, warning, "a header on the last line"}}},
      {"comment as a data line",
       "Staff" + kStaff + "# old staff\n",
       {{5, 1, warning, "this line looks like a comment"}}},
      {"comment as a header",
       "Staff" + kStaff + "\n-- departments\n",
       {{6, 1, warning, "this line looks like a comment"}}},
      {"two relations of one name",
       "Staff" + kStaff + "\nStaff(id int)\n2\n",
       {{6, 1, warning, "a second relation named 'Staff' (the first is on line 3)"}}},
      // Lines that look like what they are not; the cause is named, not what follows from it.
      {"a line of spaces between two blocks",
       "Staff" + kStaff + "   \nDept(dno int)\n10\n",
       {{5, 1, error, "this line holds only spaces: it looks empty, but is not"}}},
      {"a line of a tab at the end of a block",
       "Staff" + kStaff + "\t\n",
       {{5, 1, warning, "this line holds only tabs: it looks empty, but is not"}}},
      {"a line of spaces before the first header",
       "Staff\n  \nStaff(id int)\n1\n",
       {{2, 1, error, "this line holds only spaces"}}},
      {"an empty line right after a header",
       "Staff\n\nStaff(id int, name char(3))\n\n1,'Ann'\n2,'Bob'\n",
       {{4, 1, error, "an empty line right after the header of 'Staff'"}}},
      {"a title above the query",
       "Exercise 3\nproject(Staff, name)" + kStaff,
       {{1, 1, error, "line 1 must be the query, and this looks like a title"}}},
      {"typographic quotes in a record",
       "Staff\n\nStaff(id int, name char(12))\n1,\u2018Ann\u2019\n",
       {{4, 3, warning, "a left single quotation mark \u2018 (U+2018) and a right single"}}},
      {"typographic quotes in the query",
       "select(Staff, EQ(name, \u201cAnn\u201d))" + kStaff,
       {{1, 24, warning, "a left double quotation mark \u201c (U+201C) and a right double"}}},
      {"an en dash for a minus",
       "Staff\n\nStaff(id int)\n\u20135\n",
       {{4, 1, warning, "an en dash \u2013 (U+2013) in place of the plain minus -"}}},
      {"a no-break space in the query",
       "project(Staff,\u00a0name)" + kStaff,
       {{1, 15, warning, "a no-break space \u00a0 (U+00A0) in place of a plain space"}}},
      // Headers.
      {"a space after the header's '('",
       "select(Staff, GT(id, 1))\n\nStaff( id int)\n1\n",
       {{3, 7, warning, "a space right after '('"}}},
      {"no space after a comma",
       "R\n\nR(id int,name char(3))\n",
       {{3, 10, warning, "no space after this comma"}}},
      {"unknown type",
       "R\n\nR(id int, name VARCHAR(12), n integer)\n",
       {{3, 16, warning, "'VARCHAR(12)' is not a type"}, {3, 31, warning, "'integer' is not"}}},
      // The query's lookup fails only because of it.
      {"space before the parenthesis",
       "R\n\nR (a int)\n",
       {{3, 2, error, "a space in the relation's name"}}},
      {"no closing parenthesis",
       "R\n\nR(a int, b char(5)\n",
       {{3, 18, warning, "no ')' closes"}, {3, 12, warning, "'char(5' is not a type"}}},
      {"attribute without a type", "R\n\nR(a int, id)\n", {{3, 10, warning, "'id' has no type"}}},
      // Each finding is made on the header as its fixes make it, and shown where the file has it.
      {"a space after '(', no space after a comma and an unknown type",
       "R\n\nR( a int,b chr(3))\n",
       {{3, 3, warning, "a space right after '('"},
        {3, 10, warning, "no space after this comma"},
        {3, 12, warning, "'chr(3)' is not a type"}}},
      // Data lines.
      {"spaces after commas",
       "Staff\n\nStaff(id int, name char(12), salary int)\n1, 'Ann', 4200\n",
       {{4, 3, warning, "a space before this field"}}},
      {"space after a text",
       "Staff\n\nStaff(id int, name char(12), salary int)\n1,'Ann' ,4200\n",
       {{4, 8, warning, "a space after this field"}}},
      {"unquoted text",
       "Staff\n\nStaff(id int, name char(12), salary int)\n1,Ann,4200\n",
       {{4, 3, warning, "this text is not between single quotes"}}},
      {"comma in a text",
       "Staff\n\nStaff(id int, name char(12), salary int)\n1,'Lee, Ann',4200\n",
       {{4, 7, warning, "a comma inside a text"}}},
      {"too few fields",
       "Staff\n\nStaff(id int, name char(12), salary int)\n1,'Ann'\n",
       {{4, 8, warning, "2 fields for 3 attributes"}}},
      {"too many fields",
       "Staff\n\nStaff(id int, name char(12), salary int)\n1,'Ann',4200,7\n",
       {{4, 13, warning, "4 fields for 3 attributes"}}},
      {"a tab after a comma",
       "Staff\n\nStaff(id int, name char(12), salary int)\n1,\t'Ann',4200\n",
       {{4, 3, warning, "a tab before this field"}}},
      {"one field",
       "Staff\n\nStaff(id int, name char(12))\n1\n",
       {{4, 2, warning, "1 field for 2 attributes"}}},
      {"a decimal number",
       "Staff\n\nStaff(id int, name char(12), salary int)\n1,'A',19.99\n",
       {{4, 7, warning, "'19.99' is not an integer"}}},
      {"number that is no number",
       "Staff\n\nStaff(id int, name char(12), salary int)\n1,'A',4k\n",
       {{4, 7, warning, "'4k' is not a number"}}},
      {"quoted number",
       "Staff\n\nStaff(id int, name char(12), salary int)\n'1','A',4\n",
       {{4, 1, warning, "''1'' is not a number (integers take no quotes)"}}},
      {"number beyond 32 bits",
       "Staff\n\nStaff(id int, name char(12), salary int)\n1,'A',4294967296\n",
       {{4, 7, warning, "'4294967296' is beyond the 32-bit range"}}},
      {"a mistake on many lines is shown three times, then counted",
       "R\n\nR(a int)\nx\nx\nx\nx\nx\n",
       {{4, 1, warning, "'x' is not"},
        {5, 1, warning, "'x' is not"},
        {6, 1, warning, "'x' is not"},
        {7, 1, note, "2 more like"}}},
      // The note comes after the findings it counts, where the first one not shown stands.
      {"a mistake many times in the query",
       "project(Staff, a, b, c, d, e)" + kStaff,
       {{1, 16, warning, "no attribute 'a'"},
        {1, 19, warning, "no attribute 'b'"},
        {1, 22, warning, "no attribute 'c'"},
        {1, 25, note, "2 more like"}}},
      // The query.
      {"unknown relation",
       "Stuff" + kStaff,
       {{1, 1, error, "no relation named 'Stuff' (did you mean 'Staff'?)"}}},
      {"operator word in the wrong case",
       "Select(Staff,GT(id,1))" + kStaff,
       {{1, 1, error, "'Select' is not an operator (did you mean 'select'?)"}}},
      {"NE for NEQ",
       "select(Staff, NE(id, 1))" + kStaff,
       {{1, 15, error, "'NE' is not a condition word (did you mean 'NEQ'?)"}}},
      {"a decimal literal",
       "select(Staff, GT(salary, 19.99))" + kStaff,
       {{1, 26, warning, "'19.99' is not an integer"}}},
      {"join is no operator",
       "join(Staff,Staff)" + kStaff,
       {{1, 1, error, "'join' is not an operator"}}},
      {"condition word in the wrong case",
       "select(Staff, gt(id, 1))" + kStaff,
       {{1, 15, error, "'gt' is not a condition word (did you mean 'GT'?)"}}},
      // The missing ')' is named; what relalg makes of the query without it is not.
      {"unbalanced parentheses",
       "select(Staff, GT(id, 1)" + kStaff,
       {{1, 7, error, "this '(' is never closed"}}},
      // relalg reads the query as if it were not there.
      {"a ')' too many",
       "project(Staff, id))" + kStaff,
       {{1, 19, warning, "this ')' closes no '('"}}},
      {"one operand", "union(Staff)" + kStaff, {{1, 1, warning, "'union' has one operand"}}},
      {"condition with one operand",
       "select(Staff, AND(GT(id,1)))" + kStaff,
       {{1, 15, warning, "'AND' has one condition"}}},
      {"misspelled attribute in a condition",
       "select(Staff, GT(salray, 3000))" + kStaff,
       {{1, 18, warning,
         "no attribute 'salray' in 'Staff' (id, name, salary) (did you mean 'salary'?)"}}},
      {"misspelled attribute in a projection",
       "project(Staff, nmae)" + kStaff,
       {{1, 16, warning,
         "no attribute 'nmae' in 'Staff' (id, name, salary) (did you mean 'name'?)"}}},
      {"misspelled name deep inside",
       "project(rename(select(Staff,EQ(id,1)),S(a,b,c)),a,name)" + kStaff,
       {{1, 51, warning, "no attribute 'name' in 'S' (a, b, c)"}}},
      {"qualified names",
       "select(product(Staff,Staff),EQ(Staff.id,Staff.id))" + kStaff,
       {{1, 32, warning, "no attribute 'Staff.id'"}, {1, 41, warning, "no attribute 'Staff.id'"}}},
      {"quoted literal on an integer",
       "select(Staff, GT(salary, '3000'))" + kStaff,
       {{1, 26, warning, "''3000'' is a text literal, but 'salary' is an integer"}}},
      {"unquoted literal on a text",
       "select(Staff, EQ(name, 3))" + kStaff,
       {{1, 24, warning, "'3' is not between single quotes, but 'name' is a text"}}},
      {"attributes of different kinds",
       "select(Staff, EQ(name, id))" + kStaff,
       {{1, 15, warning, "'name' is a text and 'id' an integer"}}},
      {"attribute compared with itself",
       "select(product(Staff,rename(Staff,T(x,y,z))), LT(salary, salary))" + kStaff,
       {{1, 47, warning, "'salary' is compared with itself"}}},
      {"spaces in a text literal",
       "select(Staff, EQ(name, 'Lee Ann'))" + kStaff,
       {{1, 28, warning, "a space inside a text literal"}}},
      // The literal is the cause; what the wrong cut makes of the rest only follows from it.
      {"parenthesis in a text literal",
       "select(Staff, OR(EQ(name, ')'), EQ(name, 'eve')))" + kStaff,
       {{1, 28, warning, "a ')' inside a text literal"}}},
      {"comma in a text literal on the left",
       "select(Staff, EQ('a,b', name))" + kStaff,
       {{1, 20, warning, "a ',' inside a text literal"}}},
      // The rest is checked as the fix reads it: 'id' is an attribute.
      {"tab in the query",
       "project(Staff,\tid)" + kStaff,
       {{1, 15, warning, "a tab in the query"}}},
      {"tab inside a text literal",
       "select(Staff, EQ(name, 'Lee\tAnn'))" + kStaff,
       {{1, 28, warning, "a tab in the query"}}},
      {"union of different schemas",
       "union(Staff, Dept)" + kStaff + "\nDept(dno int, dname char(10))\n",
       {{1, 1, warning, "'union' of relations with different schemas"}}},
      {"name held twice",
       "select(product(Staff, Staff), GT(id, 1))" + kStaff,
       {{1, 34, warning, "'id' names 2 attributes"}}},
      {"rename list too long",
       "rename(Staff, S(a, b, c, d))" + kStaff,
       {{1, 26, warning, "rename gives 4 names to 3 attributes"}}},
      // Legal, but 'pay' names 'name', and 'salary' keeps its name.
      {"rename list too short",
       "select(rename(Staff, S(sid, pay)), GT(pay, 100))" + kStaff,
       {{1, 29, warning, "rename gives 2 names to 3 attributes of 'Staff'"},
        {1, 44, warning, "'100' is not between single quotes, but 'pay' is a text"}}},
      {"empty query", "\n\nR(a int)\n", {{1, 1, error, "the query line is empty"}}},
      {"query nested too deeply",
       deep_unions(1001) + "\n\nR(a int)\n",
       {{1, 6001, error, "the query is nested more than 1000"}}},
  };

  for (const auto& c : cases) {
    const std::vector<finding> found = check_input(c.input);
    // A copy, since the table is const and sorting changes the list.
    std::vector<expected_finding> want = c.expected;
    // Findings come ordered by line and column.
    std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
      // The row for a header without its ')' lists column 18 before column 12, and this puts 12
      // first. Findings at one place keep the order they were written in, as the sort is stable.
      // Only the expectations are sorted; the findings are taken as they come, so their order is
      // tested too.
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    // Comparing the sizes first makes an extra or a lacking finding fail the row, and it keeps
    // want[i] in range in the loop below.
    bool same = found.size() == want.size();
    for (size_t i = 0; same && i < found.size(); ++i) {
      same = found[i].line == want[i].line && found[i].column == want[i].column &&
             found[i].level == want[i].level && found[i].text.starts_with(want[i].starts);
    }
    // The input is cut to 300 characters because the nested query alone has 9010: 1001 times
    // "union(", then "R,R)", then 1000 times ",R)". The findings are printed in full, with their
    // places, for comparison with the row.
    EXPECT_TRUE(same) << c.what << "\ninput:\n"
                      << c.input.substr(0, 300) << "\nfound:\n"
                      << describe(found);
  }
}

// A checker that cries wolf is switched off: inputs that follow the format and queries that use
// existing names with matching kinds give nothing.
TEST(CheckInput, CorrectInputsGiveNothing) {
  // Gathers values at the edge of the format: an empty text, a doubled quote, a number with a plus
  // sign, the largest signed 32-bit integer and a relation without records. It has no line end
  // after 'z', which is fine for a record, while a header ending the input that way gets a
  // warning.
  const std::string blocks =
      "\n\nStaff(id int, name char(12), dept int, salary int)\n1,'Ann',10,4200\n"
      "2,'Bob',20,-2800\n3,'',10,+0\n4,'it''s',30,2147483647\n\n"
      "Dept(dno int, dname char(10))\n10,'Research'\n20,'Sales'\n\n"
      "Empty(a int)\n\nLast(x char(1))\n'z'";
  // Several of these lie close to a row of the mistakes table. A comma in a literal is fine as the
  // right operand, though EQ('a,b', name) is reported; 'x(y)' has its parentheses in balance,
  // while a lone ')' in a literal is reported. The union joins relations whose attribute names
  // differ, so only the number and kinds of attributes have to agree.
  const std::string_view queries[] = {
      "Staff",
      "project(select(product(Staff, Dept), AND(EQ(dept, dno), GT(salary, 3000))), name, dname)",
      "select(Staff, OR(EQ(name, 'Ann'), NOT(LTE(salary, -5))))",
      "rename(Dept, D(n, m))",
      "rename(Dept, D)",
      "union(Staff, rename(Staff, S(a, b, c, d)))",
      "minus(project(Staff, dept), rename(project(Dept, dno), X(dept)))",
      "select(product(rename(Staff, S(sid, sname, sdept, ssal)), Dept), EQ(sdept, dno))",
      "select(Staff, NEQ(name, ''))",
      "select(Dept, GTE(dname, 'S'))",
      "Empty",
      "Last",
      "select(Staff, EQ(name, 'a,b'))",
      "select(Staff, AND(EQ(name, 'x(y)'), GT(id, 1)))",
  };
  for (std::string_view q : queries) {
    const std::string input = std::string(q) + blocks;
    // Compares the written findings with an empty string instead of testing for an empty list, so
    // that a failure shows which finding was raised, and the input beside it.
    EXPECT_EQ(describe(check_input(input)), "") << input;
  }
  // The same blocks with a line end after the last record: both ways of ending the input must
  // pass.
  EXPECT_EQ(describe(check_input(std::string("Staff") + blocks + "\n")), "");
  // The CR before each line end must not be taken as part of a name, a type or a number, and the
  // line between query and header must still count as empty.
  EXPECT_EQ(describe(check_input("Staff\r\n\r\nStaff(id int)\r\n1\r\n")), "") << "CR LF";
  // relalg drops the header's last character and stops at its ')' all the same.
  EXPECT_EQ(describe(check_input("Staff\n\nStaff(id int, name char(3))  \n1,'A'\n")), "")
      << "blanks after a header's ')'";
}

TEST(CheckInput, FormatsLikeACompiler) {
  // The tab before 2 adds nothing to the output expected below: a blank in front of an integer is
  // not reported, only one in front of a text. In the mistakes table, "1, 'Ann', 4200" likewise
  // has a single finding, at column 3.
  const std::string input = "select(Staff, GT(salray, 3000))\n\nStaff(id int, salary int)\n1,\t2\n";
  // The misspelled name starts at column 18, so 17 spaces stand before the caret. The note has the
  // same place as the warning and comes after it, without repeating the source line and the caret.
  EXPECT_EQ(format_findings("in.txt", input, check_input(input)),
            "in.txt:1:18: warning: no attribute 'salray' in 'Staff' (id, salary) (did you mean "
            "'salary'?)\n"
            "select(Staff, GT(salray, 3000))\n"
            "                 ^\n"
            "in.txt:1:18: note: neither operand is an attribute, so the condition holds for "
            "every record\n");
  // A long line is shown around the column, and the caret follows tabs.
  const std::string wide = "R\n\nR(a char(1))\n" + std::string(200, 'x') + "\n";
  // The same text goes to both functions, since a finding holds a line and a column and the line
  // to print is taken from the input.
  const std::string shown = format_findings("w", wide, check_input(wide));
  // The finding is at column 1, so the excerpt begins with the line's start: 60 of its 200
  // characters, then "..." for the rest, and the caret under the first one. Searching for this
  // part leaves the test open to further findings printed around it.
  EXPECT_NE(shown.find("w:4:1: warning: this text is not between single quotes\n" +
                       std::string(60, 'x') + "...\n^\n"),
            std::string::npos)
      << shown;
}

}  // namespace
}  // namespace relalg
