/*
 * Runs the relational operations on small catalogues and compares printed relations and diagnostic
 * text with fixed expectations. The query cases load one shared catalogue in the fixture, send
 * each query through parsing and evaluation, and let the printer turn the result into text, so
 * names, schema, record order and collapsed duplicates are checked at once. The direct cases then
 * call the operations on evaluated relations, because ownership of the operands can't be expressed
 * in a query. There the operand has to outlive the calls that read it, and an operand handed over
 * by unique_ptr has to be a fresh copy.
 */
#include "operations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "catalogue.h"
#include "query.h"
#include "test_util.h"

namespace relalg {
namespace {

using test::captured_diagnostics;
using test::load_catalogue;
using test::printed;

// Queries against a small catalogue, compared with the printed result and the messages.
class OperationsTest : public test::CatalogueTest {
 protected:
  // R and S agree in kinds but not in attribute names or declared lengths, and share the record
  // 2,'x'. T has the same kinds in reverse order, E has R's schema without records, and P is a
  // single integer column. X and Y must stay undefined, since cases use them for failed lookups.
  // Changing a record here changes expected texts throughout the fixture.
  void SetUp() override {
    load_catalogue(
        "R(a int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n\n"
        "S(c int, d char(10))\n2,'x'\n4,'z'\n\n"
        "T(s char(3), n int)\n'x',1\n\n"
        "E(a int, b char(5))\n\n"
        "P(p int)\n1\n2\n");
  }

  // The views point at string literals, so they outlive the case list. Don't fill them from
  // temporary strings.
  struct query_case {
    std::string_view query;
    std::string_view result;
    // Left out, it demands that the query writes no message at all.
    std::string_view messages = "";
  };

  // Each query gets its own capture, so a message can't be counted against a later case. The query
  // is added to both failure texts because the loop would otherwise hide which case failed.
  void check(const std::vector<query_case>& cases) {
    for (const auto& c : cases) {
      captured_diagnostics diags;
      auto rel = evaluate(c.query, diags);
      EXPECT_EQ(printed(*rel), c.result) << "query: " << c.query;
      EXPECT_EQ(diags.text(), c.messages) << "query: " << c.query;
    }
  }
};

// A condition that can't be evaluated keeps the record and reports once per record, so R with
// three records gives three messages. The product case forms 3 * 2 = 6 pairs, of which two have a
// equal to p.
TEST_F(OperationsTest, Selection) {
  check({
      {"select(R,GT(a,1))", "R(a int, b char(5))\n2,'x'\n3,'y'\n"},
      {"select(R,GT(a,9))", "R(a int, b char(5))\n"},
      {"select(product(R,P),EQ(a,p))",
       "product of R and P(a int, b char(5), p int)\n1,'x',1\n2,'x',2\n"},
      {"select(R,not(a))", "R(a int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n",
       "wrong expr in selection\nwrong expr in selection\nwrong expr in selection\n"},
      {"select(E,not(a))", "E(a int, b char(5))\n"},  // no record, no call, no message
      {"select(X,GT(a,1))", "()\n", "relation named >>X<< not found\n"},
      // No comma at depth 0: the operand and the condition are the same text.
      {"select(R)", "R(a int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n",
       "wrong expr in selection\nwrong expr in selection\nwrong expr in selection\n"},
  });
}

// The left operand gives the name and schema, and records match on their values alone: union(R,S)
// has 3 + 2 - 1 = 4 records, as 2,'x' is in both. minus(R,T) removes nothing because 1,'x' and
// 'x',1 differ in kind at the first position. A single operand stands on both sides, so minus(R)
// is empty, and a failed lookup acts as an empty relation without a name.
TEST_F(OperationsTest, UnionAndDifference) {
  check({
      {"union(R,R)", "R(a int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n"},
      {"union(R,S)", "R(a int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n4,'z'\n"},
      {"union(S,R)", "S(c int, d char(10))\n1,'x'\n2,'x'\n3,'y'\n4,'z'\n"},
      {"union(R,E)", "R(a int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n"},
      {"union(E,S)", "E(a int, b char(5))\n2,'x'\n4,'z'\n"},
      {"union(R)", "R(a int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n"},
      {"union(R,X)", "R(a int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n",
       "relation named >>X<< not found\n"},
      {"minus(R,R)", "R(a int, b char(5))\n"},
      {"minus(R,S)", "R(a int, b char(5))\n1,'x'\n3,'y'\n"},
      {"minus(R,T)", "R(a int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n"},
      {"minus(R)", "R(a int, b char(5))\n"},
      {"minus(R,X)", "R(a int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n",
       "relation named >>X<< not found\n"},
      {"minus(X,R)", "()\n", "relation named >>X<< not found\n"},
      {"minus(R,select(R,EQ(a,1)))", "R(a int, b char(5))\n2,'x'\n3,'y'\n"},
  });
}

// Union doesn't reject operands of different shape, so a record may be longer than the schema or
// hold another kind than it declares. Integers sort before texts and a shorter record before one
// it begins, hence 1, then 1,'x'. Projecting on p reads the first position of both shapes, and the
// five values 1,1,2,2,3 collapse to three.
TEST_F(OperationsTest, UnionOfUnequalOperandsKeepsEveryRecordAndStaysPrintable) {
  check({
      {"union(R,T)", "R(a int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n'x',1\n"},
      {"union(X,S)", "()\n2,'x'\n4,'z'\n", "relation named >>X<< not found\n"},
      {"union(P,R)", "P(p int)\n1\n1,'x'\n2\n2,'x'\n3,'y'\n"},
      // Copies, projections, products and conditions over such records stay safe.
      {"project(union(P,R),b)", "projection of P()\n\n"},
      {"project(union(P,R),p)", "projection of P(p int)\n1\n2\n3\n"},
      {"select(union(T,R),EQ(n,1))", "T(s char(3), n int)\n1,'x'\n2,'x'\n3,'y'\n'x',1\n"},
      {"product(union(P,R),T)",
       "product of P and T(p int, s char(3), n int)\n1,'x',1\n1,'x','x',1\n2,'x',1\n"
       "2,'x','x',1\n3,'y','x',1\n"},
  });
}

// The result's name is built from the operands' names, so it nests, and a failed lookup leaves an
// empty name between the two spaces. Attributes of the same name are kept side by side. A single
// operand is paired with itself, giving 2 * 2 = 4 records for P.
TEST_F(OperationsTest, Product) {
  check({
      {"product(P,S)",
       "product of P and S(p int, c int, d char(10))\n1,2,'x'\n1,4,'z'\n"
       "2,2,'x'\n2,4,'z'\n"},
      {"product(R,E)", "product of R and E(a int, b char(5), a int, b char(5))\n"},
      {"product(P)", "product of P and P(p int, p int)\n1,1\n1,2\n2,1\n2,2\n"},
      {"product(product(P,T),P)",
       "product of product of P and T and P(p int, s char(3), n int, p int)\n"
       "1,'x',1,1\n1,'x',1,2\n2,'x',1,1\n2,'x',1,2\n"},
      {"product(X,P)", "product of  and P(p int)\n", "relation named >>X<< not found\n"},
      {"product(X,Y)", "product of  and ()\n",
       "relation named >>X<< not found\nrelation named >>Y<< not found\n"},
  });
}

// Names are matched case-sensitively and unknown ones are dropped. If none is left, R's three
// records become the empty record and collapse into one, printed as a blank line, while E has no
// record to turn into one. In the product of R with itself, a occurs twice but is projected as one
// column.
TEST_F(OperationsTest, Projection) {
  check({
      {"project(R,b,a)", "projection of R(b char(5), a int)\n'x',1\n'x',2\n'y',3\n"},
      {"project(R,a,a)", "projection of R(a int, a int)\n1,1\n2,2\n3,3\n"},
      {"project(R,b)", "projection of R(b char(5))\n'x'\n'y'\n"},
      {"project(R,c)", "projection of R()\n\n"},
      {"project(E,c)", "projection of E()\n"},
      {"project(R,)", "projection of R()\n\n"},
      {"project(R,A)", "projection of R()\n\n"},
      {"project(R)", "projection of R()\n\n"},
      {"project(R,b)a)", "projection of R(b char(5))\n'x'\n'y'\n"},
      {"project(product(R,R),a)", "projection of product of R and R(a int)\n1\n2\n3\n"},
      {"project(rename(R,S(x,y)),x)", "projection of S(x int)\n1\n2\n3\n"},
      {"project(X,a)", "projection of ()\n", "relation named >>X<< not found\n"},
      {"project(select(R,GT(a,1)),b)", "projection of R(b char(5))\n'x'\n'y'\n"},
  });
}

// New names are assigned by position: surplus ones are ignored, and attributes without one keep
// their old name. An empty list still counts as one empty name, which is why P's attribute prints
// as a bare type. Only the first comma outside parentheses ends the operand, so S,T becomes the
// relation's name.
TEST_F(OperationsTest, Rename) {
  check({
      {"rename(R,S(x,y))", "S(x int, y char(5))\n1,'x'\n2,'x'\n3,'y'\n"},
      {"rename(R,S(x,y,z))", "S(x int, y char(5))\n1,'x'\n2,'x'\n3,'y'\n"},
      {"rename(P,S())", "S( int)\n1\n2\n"},
      {"rename(R,S)", "S(a int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n"},
      {"rename(R,S(x))", "S(x int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n"},
      {"rename(R,S(x,y)z)", "S(x int, y char(5))\n1,'x'\n2,'x'\n3,'y'\n"},
      {"rename(R,S(x,y)", "S(x int, y char(5))\n1,'x'\n2,'x'\n3,'y'\n"},  // list runs to the end
      {"rename(R,x,y))", "x,y)(x int, y char(5))\n1,'x'\n2,'x'\n3,'y'\n"},
      {"rename(R,S,T(x))", "S,T(x int, b char(5))\n1,'x'\n2,'x'\n3,'y'\n"},
      {"rename(product(R,S),T(a,b,c,d))",
       "T(a int, b char(5), c int, d char(10))\n1,'x',2,'x'\n1,'x',4,'z'\n2,'x',2,'x'\n"
       "2,'x',4,'z'\n3,'y',2,'x'\n3,'y',4,'z'\n"},
      {"rename(X,S(x))", "S()\n", "relation named >>X<< not found\n"},
  });
}

// Operations called directly on relations evaluated from a catalogue.
using OperationsDirect = test::CatalogueTest;

TEST_F(OperationsDirect, OperandsStayUnchangedAndResultsShareNothing) {
  load_catalogue("R(a int, b char(5))\n1,'x'\n2,'y'\n");
  auto a = evaluate("R");
  const std::string before = printed(*a);
  std::vector<std::unique_ptr<relation>> results;
  results.push_back(select(a.get(), "GT(a,0)", messages));
  // Passing one relation as both operands would expose an operation that changes one side while
  // still reading the other.
  results.push_back(unionn(a.get(), a.get()));
  results.push_back(minuss(a.get(), a.get()));
  results.push_back(product(a.get(), a.get()));
  results.push_back(project(a.get(), {"b"}));
  results.push_back(rename(a.get(), "Q", {"x", "y"}));
  EXPECT_EQ(printed(*a), before);
  // The texts are taken while the operand still exists, as the reference for the comparison after
  // its release.
  std::vector<std::string> printed_results;
  for (const auto& res : results)
    printed_results.push_back(printed(*res));
  a.reset();  // values are copies: the results survive their operand
  for (size_t i = 0; i < results.size(); ++i)
    EXPECT_EQ(printed(*results[i]), printed_results[i]);
}

// The overloads taking a unique_ptr own their operand and may rework it, while those taking a
// plain pointer only read it. The reading form therefore serves as the reference for the owning
// one.
TEST_F(OperationsDirect, ReshapingAnOwnedOperandGivesTheSameResult) {
  // Texts longer than a string holds in place live on the heap: a value released twice, or never,
  // shows in the sanitizer run.
  load_catalogue(
      "A(a int, b char(5))\n1,'x'\n3,'y'\n5,'z'\n7,'a text longer than a string holds'\n\n"
      "B(c int, d char(5))\n0,'w'\n3,'y'\n4,'q'\n9,'v'\n7,'a text longer than a string holds'\n"
      "8,'another text longer than that'\n\n"
      "C(e int)\n2\n\n"
      "E(a int, b char(5))\n");
  // The pairs cover operands that share records (A and B have 3,'y' and the long text in common),
  // differ in shape (C), are empty (E), or are equal to each other.
  const std::vector<std::string> names = {"A", "B", "C", "E"};
  for (const std::string& x : names) {
    for (const std::string& y : names) {
      auto a = evaluate(x);
      auto b = evaluate(y);
      const std::string what = x + " with " + y;
      // The owning call consumes its argument, so it gets a copy and a stays usable for the
      // reference call and the checks below.
      EXPECT_EQ(printed(*unionn(std::make_unique<relation>(*a), b.get())),
                printed(*unionn(a.get(), b.get())))
          << what;
      EXPECT_EQ(printed(*unionn(std::make_unique<relation>(*a), std::make_unique<relation>(*b))),
                printed(*unionn(a.get(), b.get())))
          << what;
      EXPECT_EQ(printed(*minuss(std::make_unique<relation>(*a), b.get())),
                printed(*minuss(a.get(), b.get())))
          << what;
    }
    auto a = evaluate(x);
    // The conditions include attributes that some relations lack and one that produces messages,
    // so both forms must agree on what they report as well as on what they keep.
    for (const char* condition : {"GT(a,2)", "EQ(b,'y')", "not(a)", "LT(e,5)"}) {
      test::captured_diagnostics in_place;
      const std::string reshaped =
          printed(*select(std::make_unique<relation>(*a), condition, in_place));
      test::captured_diagnostics reading;
      EXPECT_EQ(reshaped, printed(*select(a.get(), condition, reading))) << x << " " << condition;
      EXPECT_EQ(in_place.text(), reading.text()) << x << " " << condition;
    }
    // One new name for relations of up to two attributes also covers a partly renamed schema.
    EXPECT_EQ(printed(*rename(std::make_unique<relation>(*a), "N", {"p"})),
              printed(*rename(a.get(), "N", {"p"})));
  }
}

// Projections collapse and order their records as the record order says, also for texts that
// hold zero bytes, texts that are prefixes of others, texts alike past their first sixteen bytes,
// negative numbers, and values of both kinds at one position (a union of unequal operands).
TEST_F(OperationsDirect, ProjectionOrdersAndCollapsesLikeTheRecordOrder) {
  using namespace std::string_literals;
  // The s suffix gives the literal its full length; as a plain C string the input would end at its
  // first zero byte.
  load_catalogue(
      "T(t char(4), n int)\n'a\0',1\n'a',2\n'a\0\xff',3\n'',4\n'a\x01',5\n"
      "'a',6\n'\xff',-7\n'a\0',8\n\nU(n int, t char(4))\n-3,'z'\n5,'a'\n-3,'y'\n\n"
      "V(t char(20))\n'abcdefghijklmnopq2'\n'abcdefghijklmnopq10'\n'abcdefghijklmnop'\n"
      "'abcdefghijklmnopq2'\n'abcdefghijklmno\0'\n"s);
  // Eight records give six texts, since 'a' and 'a\0' each occur twice. A prefix sorts before its
  // extensions even when the next byte is zero, and bytes compare as unsigned, which puts \xff
  // last.
  EXPECT_EQ(printed(*evaluate("project(T,t)")),
            "projection of T(t char(4))\n''\n'a'\n'a\0'\n'a\0\xff'\n'a\x01'\n'\xff'\n"s);
  EXPECT_EQ(printed(*evaluate("project(U,n)")), "projection of U(n int)\n-3\n5\n");
  // Texts alike in their first sixteen bytes and more.
  EXPECT_EQ(printed(*evaluate("project(V,t)")),
            "projection of V(t char(20))\n'abcdefghijklmno\0'\n'abcdefghijklmnop'\n"
            "'abcdefghijklmnopq10'\n'abcdefghijklmnopq2'\n"s);
  // Both kinds at the first position: integers first, then texts.
  EXPECT_EQ(printed(*evaluate("project(union(project(T,t),project(U,n)),t)")),
            "projection of projection of T(t char(4))\n-3\n5\n''\n'a'\n'a\0'\n'a\0\xff'\n"
            "'a\x01'\n'\xff'\n"s);
}

// A hundred thousand records, most of them equal once projected, offered in many batches while
// the sets of distinct ones grow, and shared among the cores: the projection holds each once,
// in record order.
TEST_F(OperationsDirect, LargeProjectionKeepsEachDistinctRecordOnce) {
  std::string blocks = "T(a int, b char(8), c int)\n";
  // A set of pairs sorts by number and then by text, the same order as records of these two kinds,
  // so it can serve as an independent model.
  std::set<std::pair<int, std::string>> expected;
  for (int i = 0; i < 100000; ++i) {
    // c runs from -11 to 11 and b takes 1701 values. As 23 and 1701 share no factor, there are 23
    // * 1701 = 39123 combinations, and 100000 records meet each of them two or three times.
    const int c = (i * 7) % 23 - 11;
    const std::string b = "k" + std::to_string((i * 13) % 1701);
    blocks += std::to_string(i) + ",'" + b + "'," + std::to_string(c) + "\n";
    expected.insert({c, b});
  }
  // 99 lies outside the range of c, so this record has no duplicate and sorts last: losing the
  // final batch would show.
  blocks += "100000,'last',99\n";  // in the last, partly filled batch
  expected.insert({99, "last"});
  load_catalogue(blocks);
  std::string want = "projection of T(c int, b char(8))\n";
  for (const auto& [c, b] : expected)
    want += std::to_string(c) + ",'" + b + "'\n";
  EXPECT_EQ(printed(*evaluate("project(T,c,b)")), want);
}

}  // namespace
}  // namespace relalg
