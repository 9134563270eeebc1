#include "condition.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace relalg {
namespace {

using test::captured_diagnostics;
using test::make_relation;

constexpr std::string_view kWrong = "wrong expr in selection\n";
constexpr std::string_view kWrongTwice = "wrong expr in selection\nwrong expr in selection\n";

struct condition_case {
  std::string_view condition;
  bool holds;
  std::string_view messages;
};

void check(const relation& rel, const condition_case& c) {
  ASSERT_EQ(rel.recs.size(), 1u);
  captured_diagnostics diags;
  EXPECT_EQ(suits(*rel.recs.begin(), c.condition, rel.schema, diags), c.holds)
      << "condition: " << c.condition;
  EXPECT_EQ(diags.text(), c.messages) << "condition: " << c.condition;
}

TEST(Suits, AgainstOneRecord) {
  auto rel = make_relation("R(n int, s char(5))", {"3,'ab'"});
  const condition_case cases[] = {
      {"GT(n,2)", true, ""},
      {"GT(2,n)", false, ""},
      {"EQ(n)", true, ""},
      {"LTE(n)", true, ""},
      {"GTE(n)", true, ""},
      {"NEQ(n)", false, ""},
      {"LT(n)", false, ""},
      {"GT(n)", false, ""},
      {"AND(GT(n,1))", true, ""},
      {"EQ(s,'ab')", true, ""},
      {"EQ(s,ab)", false, ""},
      {"LT(s,'b')", true, ""},
      {"GT(s,'a')", true, ""},
      {"EQ(n,'3')", false, ""},
      {"EQ(n,3x)", true, ""},
      {"EQ(c,1)", true, ""},
      {"NOT(EQ(1,2))", false, ""},
      {"not(EQ(n,3))", true, kWrong},
      {"NOT(not(EQ(n,3)))", false, kWrong},
      {"AND(GT(n,5),not(n))", false, ""},
      {"OR(GT(n,5),not(n))", true, kWrong},
      {"EQ(n,s)", true, "type mismatch in selection at param 0, 1\n"},
      {"EQ(s,n)", true, "type mismatch in selection at param 1, 0\n"},
      {"OR(LT(n,2),AND(GTE(s,'a'),EQ(n,s)))", true, "type mismatch in selection at param 0, 1\n"},
      {"LT(n,-5)", false, ""},
      {"GT(n,-2147483648)", true, ""},
      {"LT(n,99999999999)", true, ""},  // saturates at the largest 32-bit value
      {"EQ(s,)", false, ""},            // the empty literal is the empty text
      {"GT(s,)", true, ""},
      {"EQ(s,')", false, ""},
      {"AND(not(n))", true, kWrongTwice},  // no comma: the same part is evaluated twice
      {"NOT", false, kWrong},
      {"", true, kWrong},
      {"EQ", true, ""},  // both operands are "E": two literals
      {"NEQ(n,n)", false, ""},
  };
  for (const auto& c : cases)
    check(*rel, c);
}

TEST(Suits, LastEntryOfANameWinsAndLiteralsMayNameAttributes) {
  auto rel = make_relation("P(a int, a int, x char(1), s char(1))", {"1,2,'q','q'"});
  const condition_case cases[] = {
      {"EQ(a,2)", true, ""},
      {"EQ(a,1)", false, ""},
      {"EQ(s,x)", true, ""},  // x is an attribute, not a literal
      {"EQ(a,x)", true, "type mismatch in selection at param 1, 2\n"},
  };
  for (const auto& c : cases)
    check(*rel, c);
}

TEST(Suits, RecordsThatDoNotFitTheSchemaHoldSilently) {
  relation rel;
  rel.add_attrib({"n", false, 0});
  rel.add_attrib({"s", true, 1});
  record_builder b(rel);
  b.push_str("text");  // the other kind at position 0, nothing at position 1
  rel.add_rec(b);
  const condition_case cases[] = {
      {"EQ(n,1)", true, ""},
      {"NEQ(n,1)", true, ""},
      {"EQ(s,'x')", true, ""},
      {"EQ(n,s)", true, "type mismatch in selection at param 0, 1\n"},
      {"OR(EQ(n,1),EQ(n,2))", true, ""},
      {"AND(NEQ(n,1),NEQ(n,2))", true, ""},
      {"OR(EQ(s,'x'),EQ(s,'y'))", true, ""},
  };
  for (const auto& c : cases)
    check(rel, c);
}

// Chains of AND and OR, and runs of equality tests (inequality under AND) of one attribute,
// answer as their parts would one by one, in order: a message between tests is written exactly
// when the tests before it leave the answer open.
TEST(Suits, ChainsAndListsOfTestsAnswerLikeTheirParts) {
  auto rel = make_relation("R(n int, s char(5))", {"1,'a'", "5,'e'", "9,'z'"});
  const std::string_view no = "", wrong = kWrong;
  const struct {
    std::string_view condition;
    bool holds[3];
    std::string_view messages[3];
  } cases[] = {
      {"OR(EQ(n,1),OR(EQ(n,3),EQ(n,5)))", {true, true, false}, {no, no, no}},
      {"OR(OR(EQ(n,5),EQ(n,1)),EQ(3,n))", {true, true, false}, {no, no, no}},
      {"OR(EQ(n,1),OR(bad(n),EQ(n,5)))", {true, true, true}, {no, wrong, wrong}},
      {"OR(EQ(n,1),OR(EQ(n,5),bad(n)))", {true, true, true}, {no, no, wrong}},
      {"AND(NEQ(n,1),AND(NEQ(n,5),NEQ(s,'z')))", {false, false, false}, {no, no, no}},
      {"AND(NEQ(n,1),AND(NEQ(n,9),bad(n)))", {false, true, false}, {no, wrong, no}},
      {"OR(EQ(s,'e'),OR(EQ(s,'a'),EQ(n,9)))", {true, true, true}, {no, no, no}},
      {"OR(EQ(n,1),OR(EQ(s,'e'),EQ(n,7)))", {true, true, false}, {no, no, no}},
      {"AND(NEQ(n,1),OR(EQ(n,5),EQ(n,9)))", {false, true, true}, {no, no, no}},
      {"NOT(OR(EQ(n,1),EQ(n,5)))", {false, false, true}, {no, no, no}},
      {"OR(LT(n,2),OR(GT(n,8),EQ(s,'e')))", {true, true, true}, {no, no, no}},
      {"OR(EQ(s,'a'),EQ(s,'zz'))", {true, false, false}, {no, no, no}},
      {"OR(EQ(n,'1'),EQ(n,5))", {false, true, false}, {no, no, no}},
      // Long chains nested to the right, as written by hand: runs already merged merge on.
      {"OR(EQ(n,2),OR(EQ(n,3),OR(EQ(n,4),OR(EQ(n,5),EQ(n,6)))))",
       {false, true, false},
       {no, no, no}},
      {"AND(NEQ(n,2),AND(NEQ(n,3),AND(NEQ(n,9),AND(NEQ(n,6),NEQ(n,1)))))",
       {false, true, false},
       {no, no, no}},
      {"OR(EQ(n,2),OR(EQ(n,9),OR(bad(n),OR(EQ(n,5),EQ(n,6)))))",
       {true, true, true},
       {wrong, wrong, no}},
      {"OR(EQ(s,'b'),OR(EQ(s,'z'),OR(EQ(s,'y'),EQ(n,1))))", {true, false, true}, {no, no, no}},
  };
  for (const auto& c : cases) {
    size_t i = 0;
    for (const record& rec : rel->recs) {
      captured_diagnostics diags;
      EXPECT_EQ(suits(rec, c.condition, rel->schema, diags), c.holds[i])
          << c.condition << " on record " << i;
      EXPECT_EQ(diags.text(), c.messages[i]) << c.condition << " on record " << i;
      ++i;
    }
  }
}

TEST(Suits, SinglePartWordsRepeatTheirMessagesAsIfEvaluatedTwice) {
  auto rel = make_relation("R(n int)", {"3"});
  const std::string wrong = "wrong expr in selection\n";
  std::string eight;
  for (int i = 0; i < 8; ++i)
    eight += wrong;
  const struct {
    std::string condition;
    bool holds;
    std::string messages;
  } cases[] = {
      {"AND(AND(AND(not(n))))", true, eight},  // holds at every level: evaluated twice each
      {"OR(OR(OR(not(n))))", true, wrong},     // holds at once: evaluated once each
      {"AND(NOT(not(n)))", false, wrong},      // fails at once
      {"OR(NOT(not(n)))", false, wrong + wrong}, {"OR(AND(not(n)),EQ(n,4))", true, wrong + wrong},
  };
  for (const auto& c : cases)
    check(*rel, {c.condition, c.holds, c.messages});

  // Sixty levels would mean 2^60 evaluations if each level evaluated its part twice.
  std::string deep = "EQ(n,3)";
  for (int i = 0; i < 60; ++i)
    deep = (i % 2 ? "AND(" : "OR(") + deep + ")";
  check(*rel, {deep, true, ""});
}

TEST(Suits, DeepConditionsEndWithOneMessage) {
  auto rel = make_relation("R(n int)", {"3"});
  std::string deep = "EQ(n,3)";
  for (int i = 0; i < 5000; ++i)
    deep = "NOT(" + deep + ")";
  // 5000 NOTs around a holding comparison hold; the cut at depth 1000 holds too, and 1000 is even.
  check(*rel, {deep, true, "condition nested too deeply\n"});

  std::string at_limit = "EQ(n,4)";
  for (int i = 1; i < kMaxConditionDepth; ++i)
    at_limit = "NOT(" + at_limit + ")";
  check(*rel, {at_limit, true, ""});
}

}  // namespace
}  // namespace relalg
