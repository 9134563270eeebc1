/*
 * Tests repairs at three levels: single edits applied to a text, whole inputs repaired by
 * fix_input, and the messages format_fixes prints about them. The main table reads a correct input
 * from disk, puts one change in, expects check_input to name just the listed findings, then
 * repairs the text and checks it again. Where a full repair is possible, report_of must also give
 * the same report as for the correct input, so a repair that merely silences the checker fails.
 * The other tests build their inputs in the code.
 */
#include "check_fix.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "check_input.h"
#include "run.h"
#include "test_util.h"

namespace relalg {
namespace {

// An edit holds a line counted from 1, a half-open column range counted from 0 and the new text;
// true as a fifth value deletes the line together with its end. A range with equal ends inserts:
// {1, 2, 2, " "} puts a space after the comma of "a,b".
TEST(ApplyEdits, LinesKeepTheirEnds) {
  // Three lines end in CR LF and the last has no end at all, so one result shows that both are
  // kept.
  const std::string input = "a,b\r\n-- note\r\nc  d\r\nlast";
  EXPECT_EQ(
      apply_edits(
          input,
          {{1, 2, 2, " "}, {2, 0, 0, {}, true}, {3, 1, 3, {}}, {4, 0, 0, "\n"}, {4, 4, 4, "!"}}),
      "a, b\r\ncd\r\n\r\nlast!");
  // A deleted last line takes nothing else with it; an edit past the text's lines is ignored.
  EXPECT_EQ(apply_edits("x\ny", {{2, 0, 0, {}, true}, {9, 0, 0, "z"}}), "x\n");
  // Of two clashing edits on a line, the first is made.
  EXPECT_EQ(apply_edits("abcd", {{1, 1, 3, "X"}, {1, 2, 4, "Y"}}), "aXd");
}

// Gives an empty string when the file cannot be opened, so a caller has to test for that before
// using the text.
std::string read_case(std::string_view name) {
  // Binary mode keeps CR LF as it stands; where the platform translates line ends, the CR LF case
  // would otherwise be tested as a plain one.
  std::ifstream in(std::string(RELALG_CHECK_CASES) + "/" + std::string(name) + "/input.txt",
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using test::report_of;

// Has no column: these tests compare line, level and wording only.
struct expected_finding {
  size_t line;
  severity level;
  std::string_view starts;  // the first words of the text
};

// Leaves notes out, so an empty result means no error and no warning, and a note alone does not
// make a repaired input count as wrong.
std::string describe(const std::vector<finding>& findings) {
  std::string out;
  for (const finding& f : findings) {
    if (f.level == severity::note) continue;
    out += std::to_string(f.line) + (f.level == severity::error ? " error: " : " warning: ") +
           f.text + "\n";
  }
  return out;
}

// Mistakes people make, each made in a correct file: relalg-check names the cause at its line
// and nothing that only follows from it; where the fix needs no choice, --fix gives a file that
// checks clean and on which relalg writes the report of the correct file.
TEST(CheckFix, MistakesAreNamedAndFixedToTheReportMeant) {
  using enum severity;
  struct {
    std::string_view file;  // a folder of tests/check_cases holding a correct input
    std::string_view from;  // the mistake: the first `from` in it becomes `to`
    std::string_view to;
    // In the order check_input returns them, without notes. An empty list means the change is no
    // mistake and must raise neither an error nor a warning.
    std::vector<expected_finding> expected;
    // False where the repair needs a choice: four names for five attributes do not tell which name
    // was forgotten. An error or warning must then remain after the repair.
    bool fixed;  // --fix gives back what was meant
  } cases[] = {
      // Operand counts.
      {"correct_sailors_red_or_green",
       "AND(EQ(rbid, bid), OR(EQ(color, 'red'), EQ(color, 'green'))))",
       "EQ(rbid, bid), OR(EQ(color, 'red'), EQ(color, 'green')))",
       {{1, error, "'AND' has 3 operands, but takes 2"}},
       true},
      {"correct_library_members_who_borrowed",
       "product(Loans, product(Books, Members))",
       "product(Loans, Books, Members)",
       {{1, error, "'product' has 3 operands"}},
       true},
      {"correct_flights_long_from_lax",
       "AND(EQ(origin, 'LAX'), GT(distance, 1000)))",
       "EQ(origin, 'LAX'), GT(distance, 1000))",
       {{1, error, "'select' has 3 operands"}},
       true},
      {"correct_sailors_not_young",
       "NOT(LT(age, 18))",
       "NOT(LT(age, 18), GT(age, 90))",
       {{1, error, "'NOT' has 2 operands, but takes 1"}},
       false},
      {"correct_employees_earn_more_than_manager",
       "M(meid, mname, msalary, mmanager, mdept)",
       "M(meid, mname, msalary, mmanager)",
       {{1, warning, "rename gives 4 names to 5 attributes of 'Employees'"}},
       false},
      // Parentheses and quotes in the query.
      {"correct_library_never_borrowed",
       "B(isbn))), isbn)",
       "B(isbn)), isbn)",
       {{1, error, "this '(' is never closed"}},
       true},
      {"correct_flights_two_hops",
       "fno, fno2, dest2)",
       "fno, fno2, dest2))",
       {{1, warning, "this ')' closes no '('"}},
       true},
      {"correct_shop_unicode_city",
       "'\u0141\u00f3d\u017a'",
       "'\u0141\u00f3d\u017a(PL'",
       {{1, warning, "a '(' inside a text literal"}},
       false},
      {"correct_flights_long_from_lax",
       "'LAX'",
       "\u2018LAX\u2019",
       {{1, warning, "a left single quotation mark"}},
       true},
      {"correct_flights_two_hops",
       "NEQ(dest2",
       "NE(dest2",
       {{1, error, "'NE' is not a condition word (did you mean 'NEQ'?)"}},
       true},
      {"correct_sailors_not_young",
       "select(",
       "Select(",
       {{1, error, "'Select' is not an operator (did you mean 'select'?)"}},
       true},
      {"correct_flights_long_from_lax",
       "select(Flights",
       "select(flights",
       {{1, error, "no relation named 'flights' (did you mean 'Flights'?)"}},
       true},
      {"correct_shop_crlf",
       "GT(price, 100)",
       "GT(price, 99.99)",
       {{1, warning, "'99.99' is not an integer"}},
       false},
      {"correct_sailors_same_rating",
       "LT(sid, ssid)",
       "LT(sdi, ssid)",
       {{1, warning, "no attribute 'sdi'"}},
       false},
      // The file around the query.
      {"correct_shop_negative_balance",
       "project(",
       "Exercise 4: customers in debt\nproject(",
       {{1, error, "line 1 must be the query, and this looks like a title"}},
       true},
      {"correct_shop_no_orders_yet",
       "product(",
       "\xEF\xBB\xBFproduct(",
       {{1, error, "the file starts with a UTF-8 byte-order mark"}},
       true},
      {"correct_library_members_who_borrowed",
       "1961\n\nMembers",
       "1961\n   \nMembers",
       {{8, error, "this line holds only spaces: it looks empty, but is not"}},
       true},
      {"correct_employees_by_department",
       "char(20)) \n10",
       "char(20)) \n\n10",
       {{9, error, "an empty line right after the header of 'Depts'"}},
       true},
      {"correct_library_never_borrowed",
       "1922\n\nLoans",
       "1922\nLoans",
       {{7, error, "this looks like a header, but no empty line"}},
       true},
      {"correct_flights_certified_pilots",
       "Aircraft(",
       "-- aircraft\nAircraft(",
       {{3, warning, "this line looks like a comment"}},
       true},
      // Headers.
      {"correct_flights_long_from_lax",
       "Flights(fno int",
       "Flights( fno int",
       {{3, warning, "a space right after '('"}},
       true},
      {"correct_sailors_not_young",
       "sid int, sname",
       "sid int,sname",
       {{3, warning, "no space after this comma"}},
       true},
      {"correct_shop_negative_balance",
       "Customers(cid",
       "Customers (cid",
       {{3, error, "a space in the relation's name"}},
       true},
      // Records.
      {"correct_flights_long_from_lax",
       "13,'LAX','JFK',2475",
       "13, 'LAX', 'JFK', 2475",
       {{4, warning, "a space before this field"}, {4, warning, "a space before this field"}},
       true},
      {"correct_employees_by_department",
       "1,'Grace'",
       "1,\t'Grace'",
       {{4, warning, "a tab before this field"}},
       true},
      {"correct_employees_by_department",
       "'Edsger'",
       "Edsger",
       {{6, warning, "this text is not between single quotes"}},
       true},
      {"correct_sailors_no_red_boat",
       "102,'Interlake','red'",
       "102,'Interlake',\u2018red\u2019",
       {{10, warning, "a left single quotation mark \u2018 (U+2018) and a right"}},
       true},
      {"correct_shop_negative_balance",
       "-250",
       "\u2013250",
       {{4, warning, "an en dash \u2013 (U+2013) in place of the plain minus -"}},
       true},
      {"correct_library_members_who_borrowed",
       "1004,2,'2024-02-20'",
       "1004",
       {{18, warning, "1 field for 3 attributes"}},
       false},
      {"correct_shop_crlf",
       "Kettle",
       "Kettle\u2019s",
       {},
       true},  // a typographic quote inside a text is text
  };
  for (const auto& c : cases) {
    const std::string correct = read_case(c.file);
    ASSERT_FALSE(correct.empty()) << c.file;
    std::string input = correct;
    const size_t at = input.find(c.from);
    // At npos, replace() would throw std::out_of_range; stopping here tells which case no longer
    // holds the text to be changed.
    ASSERT_NE(at, std::string::npos) << c.file << ": " << c.from;
    input.replace(at, c.from.size(), c.to);
    std::string want;
    // Both sides are written in one form, such as "1 error: 'AND' has 3 operands, but takes 2", so
    // a single string comparison catches a wrong count, order, line, level or wording.
    for (const expected_finding& e : c.expected) {
      want += std::to_string(e.line) + (e.level == error ? " error: " : " warning: ") +
              std::string(e.starts);
    }
    std::string found_starts;
    const std::vector<finding> found = check_input(input);
    size_t k = 0;
    for (const finding& f : found) {
      // Skipped before k moves on, so that k keeps step with the expected list, which holds no
      // notes.
      if (f.level == note) continue;
      // Cuts the text to the length of the expectation at the same place. A finding past the end
      // of the list stays whole, so it makes the strings differ and can be read in the failure.
      const size_t n = k < c.expected.size() ? c.expected[k].starts.size() : f.text.size();
      found_starts += std::to_string(f.line) + (f.level == error ? " error: " : " warning: ") +
                      f.text.substr(0, n);
      ++k;
    }
    EXPECT_EQ(found_starts, want) << c.file << ": " << c.to << "\n" << describe(found);

    const fixed_input fixed = fix_input(input);
    // The repaired text goes through the same checker as the broken one, so the repair is judged
    // by what check_input still finds, not by what fix_input says it did.
    const std::vector<finding> left = check_input(fixed.text);
    if (c.fixed) {
      EXPECT_EQ(describe(left), "") << c.file << ": " << c.to << "\nfixed:\n" << fixed.text;
      // Here the change was legitimate data, such as a typographic quote inside a text, so the
      // report need not match that of the unchanged file.
      if (c.expected.empty()) continue;
      // Reports are compared instead of texts, which lets a repair write the query or the data in
      // another way as long as the result is the same.
      EXPECT_EQ(report_of(fixed.text), report_of(correct)) << c.file << ": " << c.to;
    } else {
      EXPECT_NE(describe(left), "") << c.file << ": " << c.to << " is left for a person";
    }
  }
}

// A fix never makes SQL or a title on line 1 something else, but for the fix of the finding that
// says what it is; a byte-order mark that hid SQL may go, and the SQL shows.
TEST(CheckFix, KeepsWhatLineOneIs) {
  const std::string data = "\n\nR(a int, name char(5))\n1, 'x'\n";
  const struct {
    std::string line;
    std::string fixed;
  } cases[] = {
      {"SELECT name FROM R;", "project(R, name)"},
      {"\xEF\xBB\xBFSELECT name FROM R", "project(R, name)"},
      {"SELECT s.name FROM R s, R t WHERE s.a = t.a",
       "SELECT s.name FROM R s, R t WHERE s.a = t.a"},
      {"SELECT(R, EQ(a, 1))", "select(R, EQ(a, 1))"},
  };
  for (const auto& c : cases) {
    const fixed_input fixed = fix_input(c.line + data);
    EXPECT_EQ(fixed.text.substr(0, fixed.text.find('\n')), c.fixed) << c.line;
    // Set for SQL turned into a query, but not when only the case of an operator changes, as from
    // SELECT(R, ...) to select(R, ...), nor when the SQL is left as it was.
    EXPECT_EQ(fixed.line_one_converted, c.fixed.starts_with("project(")) << c.line;
  }
  // A title found once old Mac line ends are fixed, taken off in a later round.
  const fixed_input later = fix_input(
      "projec;h\x87"
      "fields\r\rselect(R(a\x19"
      "int, b char(5))\r1, 'x\xad\r");
  // Taking off a title sets the flag too. The input has lone CRs and no "\n", so its title becomes
  // a line of its own only after those ends are rewritten.
  EXPECT_TRUE(later.line_one_converted) << later.text;
  EXPECT_TRUE(later.text.starts_with("select(")) << later.text;
}

// What --fix says: each finding fixed at its place in the input, then the count.
TEST(CheckFix, SaysWhatItChangedAndWhatIsLeft) {
  // Holds seven things to fix: the third operand of select, the comma without a space in the
  // header, a blank after the comma in four records, and a text without quotes.
  const std::string input =
      "select(R, GT(a, 1), LT(a, 5))\n\nR(a int,b char(3))\n1, 'x'\n2, 'y'\n3, 'z'\n4, 'w'\n"
      "5,x\n";
  const fixed_input fixed = fix_input(input);
  EXPECT_EQ(fixed.text,
            "select(R, AND(GT(a, 1), LT(a, 5)))\n\nR(a int, b char(3))\n1,'x'\n2,'y'\n"
            "3,'z'\n4,'w'\n5,'x'\n");
  EXPECT_EQ(format_fixes("in.txt", "out.txt", fixed, 0),
            "in.txt:1:1: fixed: 'select' has 3 operands, but takes 2 (a relation and one "
            "condition)\n"
            "in.txt:3:9: fixed: no space after this comma\n"
            "in.txt:4:3: fixed: a space before this field\n"
            "in.txt:5:3: fixed: a space before this field\n"
            "in.txt:6:3: fixed: a space before this field\n"
            "in.txt:8:3: fixed: this text is not between single quotes\n"
            "out.txt: note: 7 fixes made (1 on lines like the ones above); relalg-check finds "
            "nothing more\n");
  // The input is correct already, so the 2 can come only from the last argument: the caller counts
  // what is left, and format_fixes just prints it.
  EXPECT_EQ(
      format_fixes("in.txt", "out.txt", fix_input("R\n\nR(a int)\n"), 2),
      "out.txt: note: nothing to fix: a copy of in.txt; 2 findings are left for you, below\n");
}

}  // namespace
}  // namespace relalg
