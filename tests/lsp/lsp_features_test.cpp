// The language server's answers about one text, against what the engine does with it: hover's
// notes in conditions against relalg-explain's counts on generated queries, what an operand of
// a comparison is, and the titles and edits of the quick fixes.
#include "lsp_features.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "check_input.h"
#include "explain.h"
#include "random_query.h"
#include "syntax.h"

namespace relalg {
namespace {

// A record counter that evaluates in process, as the server's child does.
record_counter counter_of(const std::string& text) {
  return [text](const std::string& query) -> std::optional<size_t> {
    const explanation e = explain(with_query(text, query), 0);
    if (!e.root) return std::nullopt;
    return e.root->count;
  };
}

std::string hover_text(const std::string& text, size_t line, size_t character) {
  const json steps = json::parse(explained_steps(text));
  const json h = hover_at(text, steps, {line, character}, position_units::utf8, counter_of(text));
  return h.is_null() ? std::string() : h["contents"]["value"].get<std::string>();
}

// Every selection (with a comma) of `s` and below it.
void selections(const step& s, std::vector<const step*>& out) {
  if (s.kind == call_kind::operation && s.op == operator_kind::select && !s.operands.empty())
    out.push_back(&s);
  for (const auto& o : s.operands)
    selections(*o, out);
}

TEST(LspHover, ConditionCountsAreRelalgExplainsOnGeneratedQueries) {
  size_t compared = 0;
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    test::generator gen(seed);
    const std::string query = gen.any(1 + static_cast<int>(seed % 4)).text;
    const std::string input = gen.input_file(query);
    const explanation e = explain(input);
    ASSERT_TRUE(e.root) << query;
    std::vector<const step*> found;
    selections(*e.root, found);
    for (const step* s : found) {
      const call c = describe_call(e.query_text(*s), s->at);
      if (!c.has_comma || c.right.at == kNowhere || c.right.text.empty()) continue;
      // On the condition's first byte: the whole condition.
      const std::string shown = hover_text(input, 0, e.columns[c.right.at]);
      const std::string expected = "holds for " + std::to_string(s->count) + " of " +
                                   std::to_string(s->operands[0]->count) + " record";
      EXPECT_NE(shown.find(expected), std::string::npos)
          << "query: " << query << "\nselection: " << e.query_text(*s) << "\nexpected: " << expected
          << "\nhover: " << shown;
      ++compared;
    }
  }
  EXPECT_GT(compared, 50u);
}

TEST(LspHover, ComparisonOperandsAreWhatRelalgComparesThem) {
  const std::string courses = "\n\nCourses(cid int, title char(30))\n10,'Databases'\n20,'Logic'\n";
  const std::string repeated = "\n\nR(a int, a int)\n1,2\n2,2\n";
  struct {
    std::string input;
    std::string at;  // the text hovered over, its first occurrence on line 1
    std::string expected;
  } cases[] = {
      // Any first and last character quote a literal: relalg compares title with «Databases».
      {"select(Courses, EQ(title, xDatabasesx))" + courses, "xDatabasesx",
       "is a literal, compared with **title** (char) as the text «Databases»"},
      {"select(Courses, EQ(title, xDatabasesx))" + courses, "xDatabasesx",
       "holds for 1 of 2 records"},
      // Line ends of CR LF: relalg's line 1 keeps the CR, the editor's line does not.
      {"select(Courses, EQ(title, xDatabasesx))\r\n\r\nCourses(cid int, title char(30))\r\n"
       "10,'Databases'\r\n20,'Logic'\r\n",
       "xDatabasesx", "holds for 1 of 2 records"},
      {"select(Courses, GT(cid, 15))" + courses, "15",
       "compared with **cid** (int) as the number 15"},
      // A repeated name: the comparison takes the last attribute of that name.
      {"select(R, EQ(a, 2))" + repeated, "a,", "field 2 of `R(a int, a int)`, the last of the 2"},
      {"select(R, EQ(a, 2))" + repeated, "a,", "holds for 2 of 2 records"},
      // The projection takes the first.
      {"project(R, a)" + repeated, "a)", "field 1 of `R(a int, a int)`, the first of the 2"},
      {"select(Courses, EQ(titel, 'Logic'))" + courses, "titel",
       "`titel` names no attribute of `Courses(cid int, title char(30))`, and `'Logic'` names "
       "none"},
      {"select(Courses, EQ(titel, 'Logic'))" + courses, "titel", "holds for 2 of 2 records"},
      {"select(Courses, OR(EQ(cid, 10), EQ(cid, 20)))" + courses, "OR", "holds for 2 of 2 records"},
      {"select(Courses, OR(EQ(cid, 10), EQ(cid, 20)))" + courses, "EQ(cid, 20",
       "`EQ(cid,20)` holds for 1 of 2 records"},
  };
  for (const auto& c : cases) {
    const size_t at = c.input.find(c.at);
    ASSERT_NE(at, std::string::npos);
    const std::string shown = hover_text(c.input, 0, at);
    EXPECT_NE(shown.find(c.expected), std::string::npos)
        << c.input.substr(0, c.input.find('\n')) << " at '" << c.at << "'\nexpected: " << c.expected
        << "\nhover: " << shown;
  }
}

TEST(LspHover, StepsAreNamedAndMarkedInRelalgExplainsWords) {
  const std::string r = "\n\nR(a int, b int)\n1,2\n2,2\n";
  struct {
    std::string input;
    std::string expected;  // the hover's first line on the query's first byte
  } cases[] = {
      {"select(R, EQ(a, 9))" + r,
       "**select** `'select(R,EQ(a,9))'`: 0 records; every record dropped here"},
      {"select(R, EQ(b, 2))" + r,
       "**select** `'select(R,EQ(b,2))'`: 2 records; the condition held for every record"},
      {"project(R, b)" + r, "**project** `'project(R,b)'`: 1 record; 1 duplicate merged"},
      {"R" + r, "**relation** `'R'`: 2 records"},
  };
  for (const auto& c : cases) {
    const std::string shown = hover_text(c.input, 0, 0);
    EXPECT_EQ(shown.substr(0, shown.find('\n')), c.expected) << c.input;
  }
}

std::vector<std::string> titles(const std::string& text) {
  const json actions =
      code_actions("file:///x.txt", text, check_input(text), 0, 1000, false, position_units::utf8);
  std::vector<std::string> out;
  for (const json& a : actions)
    out.push_back(a["title"].get<std::string>());
  return out;
}

TEST(LspCodeActions, TitlesAreShortAndDistinct) {
  const std::string students = "\n\nStudents(sid int, name char(20))\n1,'Ann'\n";
  const std::vector<std::string> got = titles(
      "select(Students, EQ(name, \xE2\x80\x98"
      "Ann\xE2\x80\x99)" +
      students);
  // The two fixes of one line, as the issue saw them: the whole line twice.
  ASSERT_EQ(got, (std::vector<std::string>{"Add ')' here",
                                           "Replace \xE2\x80\x98"
                                           "Ann\xE2\x80\x99 with 'Ann'"}));
  const std::set<std::string> distinct(got.begin(), got.end());
  EXPECT_EQ(distinct.size(), got.size());
  for (const std::string& t : got) {
    EXPECT_LT(t.size(), 60u) << t;
    EXPECT_TRUE(std::regex_search(
        t, std::regex("^(Replace|Add|Remove|Delete|Rewrite) |changes? from line")))
        << t;
  }
}

TEST(LspCodeActions, EverySuggestedNameHasAQuickFix) {
  struct {
    std::string input;
    std::string title;
    std::string fixed_line;
  } cases[] = {
      {"project(Enroled, sid)\n\nEnrolled(sid int, cid int)\n1,2\n",
       "Replace 'Enroled' with 'Enrolled'", "project(Enrolled, sid)"},
      {"project(Enrolled, cdi)\n\nEnrolled(sid int, cid int)\n1,2\n", "Replace 'cdi' with 'cid'",
       "project(Enrolled, cid)"},
      {"select(Enrolled, EQ(sdi, 1))\n\nEnrolled(sid int, cid int)\n1,2\n",
       "Replace 'sdi' with 'sid'", "select(Enrolled, EQ(sid, 1))"},
  };
  for (const auto& c : cases) {
    const json actions = code_actions("file:///x.txt", c.input, check_input(c.input), 0, 0, false,
                                      position_units::utf8);
    const json* found = nullptr;
    for (const json& a : actions) {
      if (a["title"] == c.title) found = &a;
    }
    ASSERT_NE(found, nullptr) << c.input << actions.dump(1);
    std::string text = c.input;
    const json& e = (*found)["edit"]["changes"]["file:///x.txt"][0];
    replace_range(text,
                  offset_in(text, {0, e["range"]["start"]["character"]}, position_units::utf8),
                  offset_in(text, {0, e["range"]["end"]["character"]}, position_units::utf8),
                  e["newText"].get<std::string>());
    EXPECT_EQ(text.substr(0, text.find('\n')), c.fixed_line);
    EXPECT_TRUE(check_input(text).empty()) << text;
  }
}

TEST(LspCompletion, NothingOnDataLinesAndTheOperandsAttributesInAList) {
  const std::string text = "project(rename(R, S(x, y)), )\n\nR(a int, b char(3))\n1,'u'\n";
  const auto labels = [&](size_t line, size_t character) {
    std::set<std::string> out;
    for (const json& i : completion_items(text, {line, character}, position_units::utf8))
      out.insert(i["label"].get<std::string>());
    return out;
  };
  EXPECT_EQ(labels(3, 1), std::set<std::string>{});
  EXPECT_EQ(labels(2, 0), std::set<std::string>{});
  // After the rename, the names it gives.
  EXPECT_EQ(labels(0, text.find(", )") + 2), (std::set<std::string>{"x", "y"}));
  // Rename's new name: nothing to complete.
  EXPECT_EQ(labels(0, text.find("S(")), std::set<std::string>{});
}

}  // namespace
}  // namespace relalg
