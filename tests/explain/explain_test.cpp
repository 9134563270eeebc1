#include "explain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "explain_format.h"
#include "query.h"
#include "random_query.h"
#include "test_util.h"

namespace relalg {
namespace {

using test::captured_diagnostics;
using test::load_catalogue;
using test::printed;

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    lines.emplace_back(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return lines;
}

std::vector<std::string> first(const std::vector<std::string>& v, size_t n) {
  return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size()))};
}

// ---- Every step against relalg on that step's text ----

// What relalg reports for one query on the catalogue of `blocks`.
struct whole_run {
  std::vector<std::string> printed;  // the result's header, then its records
  std::vector<std::string> messages;
};

whole_run relalg_on(std::string_view blocks, std::string_view query) {
  const catalogue cat = load_catalogue(blocks);
  captured_diagnostics diags;
  const std::string out = printed(*evaluate(cat, query, diags));
  return {lines_of(out), lines_of(diags.text())};
}

// Where the explanation of a query in `input` departs from relalg run on each step's text as
// the whole query; empty when nowhere.
std::string departures(const explanation& e, const step& s, std::string_view blocks) {
  const std::string_view text = e.query_text(s);
  std::string without_spaces(e.text(s));
  std::erase(without_spaces, ' ');
  if (without_spaces != text) return "the step's place in line 1 holds " + without_spaces;
  const whole_run want = relalg_on(blocks, text);
  const std::vector<std::string> records(want.printed.begin() + 1, want.printed.end());
  std::string out;
  const auto differ = [&](std::string_view what, const auto& expected, const auto& actual) {
    if (expected == actual) return;
    out += "step ";
    out += text;
    out += ": ";
    out += what;
    out += " differs\n";
  };
  differ("header", want.printed[0], s.header);
  differ("count", records.size(), s.count);
  differ("first records", first(records, e.rows), s.records);
  differ("message count", want.messages.size(), s.messages);
  differ("first messages", first(want.messages, kShownMessages), s.first_messages);
  for (const auto& o : s.operands)
    out += departures(e, *o, blocks);
  return out;
}

// A query made less tidy, so that messages arise and calls lose their comma: a relation that
// is missing, a condition word or operator in the wrong case, a product, union or minus whose
// one operand serves as both, and spaces anywhere.
std::string roughened(std::string q, test::rng& g) {
  const auto positions = [&](auto&& at) {
    std::vector<size_t> found;
    for (size_t i = 0; i < q.size(); ++i) {
      if (at(i)) found.push_back(i);
    }
    return found;
  };
  const auto starts = [&](size_t i, std::string_view word) {
    return q.compare(i, word.size(), word) == 0;
  };
  if (g.chance(20)) {
    const auto names = positions([&](size_t i) {
      const auto boundary = [&](size_t k) { return q[k] == '(' || q[k] == ',' || q[k] == ')'; };
      return std::string_view("RSTUV").find(q[i]) != std::string_view::npos &&
             (i == 0 || boundary(i - 1)) && (i + 1 == q.size() || boundary(i + 1));
    });
    if (!names.empty()) q[g.pick(names)] = 'Q';
  }
  if (g.chance(20)) {
    const auto words = positions([&](size_t i) {
      return starts(i, "AND(") || starts(i, "OR(") || starts(i, "NOT(") || starts(i, "EQ(") ||
             starts(i, "GT(") || starts(i, "LT(");
    });
    if (!words.empty()) q[g.pick(words)] += 'a' - 'A';
  }
  if (g.chance(5)) {
    const auto calls = positions([&](size_t i) { return starts(i, "select("); });
    if (!calls.empty()) q[g.pick(calls)] = 'S';
  }
  if (g.chance(30)) {
    std::vector<const query_node*> binaries;
    const auto tree = parse_query(q);
    const auto walk = [&](const auto& self, const query_node& n) -> void {
      if (n.what.evaluates_right()) binaries.push_back(&n);
      if (n.left) self(self, *n.left);
      if (n.right) self(self, *n.right);
    };
    walk(walk, *tree);
    if (!binaries.empty()) {
      const call& c = g.pick(binaries)->what;
      q = q.substr(0, c.text.at) + std::string(c.word.text) + "(" + std::string(c.left.text) + ")" +
          q.substr(c.text.at + c.text.text.size());
    }
  }
  for (int spaces = g.below(4); spaces > 0; --spaces)
    q.insert(static_cast<size_t>(g.below(static_cast<int>(q.size()) + 1)), 1, ' ');
  return q;
}

size_t env_number(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : fallback;
}

// RELALG_EXPLAIN_CASES sets the number of random queries, RELALG_EXPLAIN_SEED the first seed.
TEST(Explain, EveryStepIsWhatRelalgGivesForThatStepsText) {
  const size_t cases = env_number("RELALG_EXPLAIN_CASES", 2000);
  const size_t seed0 = env_number("RELALG_EXPLAIN_SEED", 1);
  int failures = 0;
  for (size_t seed = seed0; seed < seed0 + cases && failures < 5; ++seed) {
    test::generator gen(seed);
    test::rng g(seed * 7919);
    const std::string q = roughened(gen.any(1 + static_cast<int>(seed % 4)).text, g);
    const std::string input = gen.input_file(q);
    const std::string_view blocks = std::string_view(input).substr(input.find('\n') + 1);
    const size_t rows = seed % 7;
    std::string found;
    {
      const explanation e = explain(input, rows);
      found = departures(e, *e.root, blocks);
    }
    if (!found.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << " (rerun: RELALG_EXPLAIN_SEED=" << seed
                    << " RELALG_EXPLAIN_CASES=1), rows " << rows << "\n"
                    << found << "input file:\n"
                    << input;
    }
  }
}

// ---- Hand cases: the tree, the counts, the marks and the messages ----

// One line per step, indented by its depth: its text in line 1, its count and marks, and its
// messages (all, those that arose in it, and the first of those).
void outline(const explanation& e, const step& s, int depth, std::string& out) {
  out += std::string(static_cast<size_t>(depth) * 2, ' ');
  out += e.text(s);
  out += ": " + std::to_string(s.count) + (s.count == 1 ? " record" : " records");
  for (const std::string& m : mark_texts(s))
    out += "; " + m;
  if (s.messages > 0) {
    out += " | " + std::to_string(s.messages) + " messages, " + std::to_string(s.own_messages) +
           " here";
    if (!s.first_own_messages.empty()) out += ": " + s.first_own_messages[0];
  }
  out += '\n';
  for (const auto& o : s.operands)
    outline(e, *o, depth + 1, out);
}

using ExplainTest = test::CatalogueTest;

TEST_F(ExplainTest, EachCallIsAStepWithItsCountsMarksAndMessages) {
  const std::string blocks =
      "\nR(a int, b char(3))\n1,'x'\n2,'y'\n3,'x'\n\nS(a int, b char(3))\n2,'y'\n4,'w'\n\n"
      "U(a int)\n1\n2\n3\n4\n5\n";
  struct {
    std::string_view query;
    std::string_view steps;
  } cases[] = {
      {"rename(R, T(c, d))", "rename(R, T(c, d)): 3 records\n  R: 3 records\n"},
      {"project(R, b)", "project(R, b): 2 records; 1 duplicate merged\n  R: 3 records\n"},
      {"select(R, EQ(b, 'x'))", "select(R, EQ(b, 'x')): 2 records; kept 2 of 3\n  R: 3 records\n"},
      {"select(R, GT(a, 0))",
       "select(R, GT(a, 0)): 3 records; the condition held for every record\n  R: 3 records\n"},
      {"select(R, GT(a, 5))",
       "select(R, GT(a, 5)): 0 records; every record dropped here\n  R: 3 records\n"},
      {"product(R, S)", "product(R, S): 6 records; 3 x 2 pairs\n  R: 3 records\n  S: 2 records\n"},
      {"union(R, S)",
       "union(R, S): 4 records; 1 duplicate merged\n  R: 3 records\n  S: 2 records\n"},
      {"minus(R, S)", "minus(R, S): 2 records; kept 2 of 3\n  R: 3 records\n  S: 2 records\n"},
      {"minus(S, R)", "minus(S, R): 1 record; kept 1 of 2\n  S: 2 records\n  R: 3 records\n"},
      // One operand used twice.
      {"union(R)", "union(R): 3 records; 3 duplicates merged\n  R: 3 records; used twice\n"},
      {"product(S)", "product(S): 4 records; 2 x 2 pairs\n  S: 2 records; used twice\n"},
      {"minus(S)", "minus(S): 0 records; every record dropped here\n  S: 2 records; used twice\n"},
      // A missing relation, alone and used twice.
      {"union(R, X)",
       "union(R, X): 3 records | 1 messages, 0 here\n  R: 3 records\n"
       "  X: 0 records | 1 messages, 1 here: relation named >>X<< not found\n"},
      {"union(X)",
       "union(X): 0 records | 2 messages, 0 here\n"
       "  X: 0 records; used twice | 1 messages, 1 here: relation named >>X<< not found\n"},
      // Condition messages: on the records that reach the wrong word, on every record.
      {"select(R, AND(GT(a, 1), eq(b, 'x')))",
       "select(R, AND(GT(a, 1), eq(b, 'x'))): 2 records; kept 2 of 3 | 2 messages, 2 here: "
       "wrong expr in selection\n  R: 3 records\n"},
      {"select(S, EQ(a, b))",
       "select(S, EQ(a, b)): 2 records; the condition held for every record | 2 messages, 2 "
       "here: type mismatch in selection at param 0, 1\n  S: 2 records\n"},
      // More messages than a step keeps, counted through calls that write them twice.
      {"minus(union(select(U, eq(a, 1))))",
       "minus(union(select(U, eq(a, 1)))): 0 records; every record dropped here | 20 messages, "
       "0 here\n"
       "  union(select(U, eq(a, 1))): 5 records; used twice; 5 duplicates merged | 10 messages, "
       "0 here\n"
       "    select(U, eq(a, 1)): 5 records; used twice; the condition held for every record | 5 "
       "messages, 5 here: wrong expr in selection\n"
       "      U: 5 records\n"},
      // Calls that are no operator's, and a text that stands nowhere.
      {"Select(R, GT(a, 1))",
       "Select(R, GT(a, 1)): 0 records | 1 messages, 1 here: debug please\n"},
      {"union(R, project()",
       "union(R, project(): 3 records | 1 messages, 0 here\n  R: 3 records\n"
       "  project(: 0 records | 1 messages, 0 here\n"
       "    : 0 records | 1 messages, 1 here: relation named >><< not found\n"},
  };
  for (const auto& c : cases) {
    const explanation e = explain(std::string(c.query) + "\n" + blocks);
    std::string steps;
    outline(e, *e.root, 0, steps);
    EXPECT_EQ(steps, c.steps) << "query: " << c.query;
  }
}

TEST_F(ExplainTest, StepsKeepTheFirstRecordsAndTheFirstMessages) {
  const explanation e = explain("select(U, eq(a, 1))\n\nU(a int)\n5\n4\n3\n2\n1\n", 2);
  EXPECT_EQ(e.root->header, "U(a int)");
  EXPECT_EQ(e.root->records, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(e.root->messages, 5u);
  EXPECT_EQ(e.root->first_messages,
            std::vector<std::string>(kShownMessages, "wrong expr in selection"));
  EXPECT_TRUE(explain("U\n\nU(a int)\n1\n", 0).root->records.empty());
}

TEST_F(ExplainTest, PlacesCountInLineOneWithItsSpaces) {
  const explanation e = explain("union( R ,  S x)\n\nR(a int)\n\nSx(a int)\n");
  ASSERT_EQ(e.root->operands.size(), 2u);
  EXPECT_EQ(e.span(*e.root), std::make_pair(size_t{0}, size_t{16}));
  EXPECT_EQ(e.text(*e.root->operands[0]), "R");
  EXPECT_EQ(e.span(*e.root->operands[0]), std::make_pair(size_t{7}, size_t{8}));
  EXPECT_EQ(e.text(*e.root->operands[1]), "S x");
  EXPECT_EQ(e.query_text(*e.root->operands[1]), "Sx");
  EXPECT_EQ(e.root->operands[1]->messages, 0u);
  // An empty operand stands where it would start: before the ")".
  const explanation empty = explain("union(R, )\n\nR(a int)\n");
  EXPECT_EQ(empty.span(*empty.root->operands[1]), std::make_pair(size_t{9}, size_t{9}));
}

TEST_F(ExplainTest, ACallPastTheDepthLimitIsAStepThatGaveUp) {
  std::string q = "R";
  for (int i = 0; i <= kMaxQueryDepth; ++i)
    q = "select(" + q + ",GT(a,0))";
  const explanation e = explain(q + "\n\nR(a int)\n1\n");
  const step* s = e.root.get();
  int depth = 1;
  while (!s->operands.empty()) {
    s = s->operands[0].get();
    ++depth;
  }
  EXPECT_EQ(depth, kMaxQueryDepth + 1);
  EXPECT_EQ(step_word(*s), "too_deep");
  EXPECT_EQ(s->first_own_messages, std::vector<std::string>{"query nested too deeply"});
  EXPECT_EQ(e.root->messages, 1u);
  EXPECT_EQ(e.root->own_messages, 0u);
  EXPECT_EQ(e.root->count, 0u);
}

// A call without a comma counts its operand's messages twice: nested, the count doubles at each
// level, and past what a count holds it stays at the largest one instead of wrapping to a small
// number (64 levels give 2^64).
TEST_F(ExplainTest, DoublingMessageCountsDoNotWrap) {
  struct {
    int levels;
    size_t messages;
  } cases[] = {{1, 2}, {10, 1024}, {63, size_t{1} << 63}, {64, SIZE_MAX}, {70, SIZE_MAX}};
  for (const auto& c : cases) {
    std::string q = "Missing";
    for (int i = 0; i < c.levels; ++i)
      q = "union(" + q + ")";
    const explanation e = explain(q + "\n\nR(a int)\n1\n");
    EXPECT_EQ(e.root->messages, c.messages) << c.levels << " levels";
    EXPECT_EQ(e.root->first_messages.front(), "relation named >>Missing<< not found");
  }
}

}  // namespace
}  // namespace relalg
