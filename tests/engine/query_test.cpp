#include "query.h"

#include <gtest/gtest.h>

#include "catalogue.h"
#include "run.h"
#include "test_util.h"

namespace relalg {
namespace {

using test::captured_diagnostics;
using test::load_catalogue;
using test::printed;

class EvaluateTest : public test::CatalogueTest {
 protected:
  void SetUp() override {
    load_catalogue("R(a int)\n1\n\nR(b int)\n2\n\nS(a int)\n3\n\n(e int)\n4\n");
  }

  // The printed result and the diagnostics of one evaluation.
  std::pair<std::string, std::string> run(std::string_view query) const {
    captured_diagnostics diags;
    auto rel = evaluate(query, diags);
    return {printed(*rel), diags.text()};
  }
};

TEST_F(EvaluateTest, LookupAndItsFailures) {
  struct {
    std::string_view query;
    std::string_view result;
    std::string_view messages;
  } cases[] = {
      {"R", "R(a int)\n1\n", ""},  // the first of two relations named R
      {"S", "S(a int)\n3\n", ""},
      {"", "(e int)\n4\n", ""},  // the empty name finds the relation with the empty name
      {"r", "()\n", "relation named >>r<< not found\n"},
      {"R)", "()\n", "relation named >>R)<< not found\n"},
      {"EQ(a,1)", "()\n", "debug please\n"},
      {"(R)", "()\n", "debug please\n"},
      {"Select(R,EQ(a,1))", "()\n", "debug please\n"},
      {"union", "()\n", "relation named >>unio<< not found\nrelation named >>unio<< not found\n"},
      {"union(R,X)", "R(a int)\n1\n", "relation named >>X<< not found\n"},
      {"union(X,Y)", "()\n", "relation named >>X<< not found\nrelation named >>Y<< not found\n"},
  };
  for (const auto& c : cases) {
    const auto [result, messages] = run(c.query);
    EXPECT_EQ(result, c.result) << "query: " << c.query;
    EXPECT_EQ(messages, c.messages) << "query: " << c.query;
  }
}

TEST_F(EvaluateTest, LookupYieldsAnIndependentCopy) {
  auto copy = evaluate("R");
  (*copy->schemaa())[0]->name = "changed";
  copy->clear_recs();
  copy.reset();
  EXPECT_EQ(printed(*cat.relations[0]), "R(a int)\n1\n");
  const auto [twice, messages] = run("product(R,R)");
  EXPECT_EQ(twice, "product of R and R(a int, a int)\n1,1\n");
}

TEST_F(EvaluateTest, SingleOperandCallsRepeatTheirMessagesAsIfEvaluatedTwice) {
  const std::string missing = "relation named >>X<< not found\n";
  std::string eight;
  for (int i = 0; i < 8; ++i)
    eight += missing;
  const auto [result, messages] = run("union(minus(product(X)))");
  EXPECT_EQ(result, "product of  and ()\n");
  EXPECT_EQ(messages, eight);

  const auto [both, in_order] = run("union(minus(S),union(X,Y))");
  EXPECT_EQ(both, "S(a int)\n");
  EXPECT_EQ(in_order, "relation named >>X<< not found\nrelation named >>Y<< not found\n");

  // Sixty levels would mean 2^60 evaluations if each level evaluated its operand twice.
  std::string deep = "S";
  for (int i = 0; i < 60; ++i)
    deep = "union(" + deep + ")";
  const auto [deep_result, none] = run(deep);
  EXPECT_EQ(deep_result, "S(a int)\n3\n");
  EXPECT_EQ(none, "");
}

TEST_F(EvaluateTest, NestingBeyondTheLimitGivesUpWithOneMessage) {
  // union(S,union(S,...)) nested 5000 deep: both operands of the union at depth 1000 give up;
  // the levels above go on.
  std::string query = "S";
  for (int i = 0; i < 5000; ++i)
    query = "union(S," + query + ")";
  const auto [result, messages] = run(query);
  EXPECT_EQ(result, "S(a int)\n3\n");
  EXPECT_EQ(messages, "query nested too deeply\nquery nested too deeply\n");

  std::string at_limit = "S";
  for (int i = 1; i < kMaxQueryDepth; ++i)
    at_limit = "minus(" + at_limit + ",R)";
  const auto [ok, none] = run(at_limit);
  EXPECT_EQ(ok, "S(a int)\n3\n");
  EXPECT_EQ(none, "");
}

}  // namespace
}  // namespace relalg

namespace relalg {
namespace {

// A run's evaluation may move a catalogue relation to its new owner at its last lookup. Every
// query here reads some relation again after, beside or inside the operand that could take it;
// each must give what evaluation without any moving gives.
using QueryRun = test::CatalogueTest;

TEST_F(QueryRun, TakingRelationsAtTheirLastLookupChangesNoResult) {
  const std::string blocks =
      "\nR(a int, b char(3))\n1,'x'\n2,'y'\n3,'z'\n\nS(a int, b char(3))\n2,'y'\n4,'w'\n\n"
      "R(c int)\n9\n";
  const std::string_view queries[] = {
      "R",
      "union(R,S)",
      "union(R,R)",
      "union(R)",
      "minus(R,R)",
      "minus(R,select(R,GT(a,1)))",
      "union(select(R,GT(a,1)),R)",
      "union(R,union(R,S))",
      "union(union(R,S),R)",
      "minus(union(R,S),minus(S,R))",
      "product(R,rename(R,T(c,d)))",
      "rename(select(R,LT(a,3)),T(c,d))",
      "union(rename(R,T),select(R,EQ(b,'y')))",
      "select(union(S,R),NEQ(a,2))",
      "project(union(R,S),b)",
      "union(minus(R,S),minus(S,R))",
      "union(R,union(R,union(R,union(R,S))))",
      "product(union(R,S),select(R,GT(a,2)))",
      "union(select(R,GT(a,1)),select(S,LT(a,9)))",
      "union(S,R)",
  };
  for (std::string_view q : queries) {
    const std::string input = std::string(q) + "\n" + blocks;
    // Without moving: the catalogue's printed form, then evaluate(), which only copies.
    load_catalogue(blocks);
    std::string expected = std::string(q) + "\n\n";
    for (const auto& rel : cat.relations)
      expected += printed(*rel) + "\n";
    expected += printed(*evaluate(q)) + "\n";
    std::string report;
    run_report(input, report, messages);
    EXPECT_EQ(report, expected) << "query: " << q;
  }
}

}  // namespace
}  // namespace relalg

namespace relalg {
namespace {

// What a later tool (an explanation of a query's evaluation) would be told: each node's text and
// the size of what it gave, children first.
class node_log : public evaluation_listener {
 public:
  void started(const query_node&) override {}
  void finished(const query_node& n, const relation& result, std::string&) override {
    log += std::string(n.what.text.text) + " " + std::to_string(result.recs.size()) + "\n";
  }
  std::string log;
};

TEST_F(EvaluateTest, AListenerHearsOfEachNodeAsItFinishes) {
  const struct {
    std::string_view query;
    std::string_view log;
  } cases[] = {
      {"union(R,select(S,EQ(a,3)))",
       "R 1\nS 1\nselect(S,EQ(a,3)) 1\nunion(R,select(S,EQ(a,3))) 2\n"},
      // One node evaluated once for both operands is heard of once.
      {"product(R)", "R 1\nproduct(R) 1\n"},
      {"union(X,f(R))", "X 0\nf(R) 0\nunion(X,f(R)) 0\n"},
  };
  for (const auto& c : cases) {
    node_log listener;
    captured_diagnostics diags;
    evaluation ev(cat, c.query, diags);
    ev.listen(&listener);
    const evaluation::operand result = ev.run();
    EXPECT_EQ(listener.log, c.log) << "query: " << c.query;
  }
}

// Writes down each call as it starts and finishes, and what it wrote; leaves `replacement` in
// place of a call's messages when it has one.
class call_log final : public evaluation_listener {
 public:
  std::string log;
  const char* replacement = nullptr;

  void started(const query_node& n) override {
    log += "start " + std::string(n.what.text.text) + "\n";
  }
  void finished(const query_node& n, const relation& result, std::string& messages) override {
    log += "finish " + std::string(n.what.text.text) + " " + std::to_string(result.recs.size()) +
           " [" + messages + "]\n";
    if (replacement != nullptr) messages = replacement;
  }
};

using EvaluationListener = test::CatalogueTest;

TEST_F(EvaluationListener, HearsEveryCallInOrderWithItsResultAndMessages) {
  load_catalogue("R(a int)\n1\n2\n");
  const std::string_view q = "union(select(R,eq(a,1)),minus(X))";
  std::string unheard;
  {
    captured_diagnostics diags;
    evaluate(q, diags);
    unheard = diags.text();
  }
  captured_diagnostics diags;
  evaluation run(cat, q, diags);
  call_log calls;
  run.listen(&calls);
  EXPECT_EQ(printed(*run.run().get()), "R(a int)\n1\n2\n");
  EXPECT_EQ(diags.text(), unheard);
  const std::string wrong = "wrong expr in selection\n";
  const std::string missing = "relation named >>X<< not found\n";
  EXPECT_EQ(calls.log,
            "start union(select(R,eq(a,1)),minus(X))\n"
            "start select(R,eq(a,1))\n"
            "start R\n"
            "finish R 2 []\n"
            "finish select(R,eq(a,1)) 2 [" +
                wrong + wrong +
                "]\n"
                "start minus(X)\n"
                "start X\n"
                "finish X 0 [" +
                missing +
                "]\n"
                "finish minus(X) 0 [" +
                missing + missing +
                "]\n"
                "finish union(select(R,eq(a,1)),minus(X)) 2 [" +
                wrong + wrong + missing + missing + "]\n");
}

TEST_F(EvaluationListener, WhatItLeavesOfTheMessagesIsWrittenOn) {
  load_catalogue("R(a int)\n1\n");
  captured_diagnostics diags;
  evaluation run(cat, "minus(X)", diags);
  call_log calls;
  calls.replacement = "instead\n";
  run.listen(&calls);
  run.run();
  // X's messages became one line, written twice for minus(X), whose own then became one line.
  EXPECT_EQ(diags.text(), "instead\n");
  EXPECT_NE(calls.log.find("finish minus(X) 0 [instead\ninstead\n]"), std::string::npos);
}

}  // namespace
}  // namespace relalg
