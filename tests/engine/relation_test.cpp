#include "relation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace relalg {
namespace {

using test::make_relation;
using test::owned_record;
using test::printed;

TEST(RecordOrder, ComparesPositionByPositionKindFirst) {
  using s = std::string;
  struct {
    owned_record a;
    owned_record b;
    bool less;
    bool greater;
  } cases[] = {
      {{}, {}, false, false},
      {{}, {0}, true, false},
      {{1}, {1, s("x")}, true, false},
      {{-1}, {0}, true, false},
      {{-5}, {3}, true, false},
      {{-2147483647 - 1}, {2147483647}, true, false},
      {{7}, {s("a")}, true, false},
      {{100}, {s("a")}, true, false},
      {{s("B")}, {s("a")}, true, false},
      {{s("a")}, {s("ab")}, true, false},
      {{s("ab")}, {s("b")}, true, false},
      {{s("")}, {s("a")}, true, false},
      {{s("z")}, {s("\x80")}, true, false},
      {{s("a\xff")}, {s("a\x01")}, false, true},
      {{1, s("x"), 2}, {1, s("x"), 2}, false, false},
      {{1, s("x"), 2}, {1, s("x"), 3}, true, false},
      {{2, s("a")}, {1, s("b")}, false, true},
  };
  for (const auto& c : cases) {
    const size_t row = &c - cases;
    EXPECT_EQ(c.a.get() < c.b.get(), c.less) << "row " << row;
    EXPECT_EQ(c.b.get() < c.a.get(), c.greater) << "row " << row;
    EXPECT_EQ(c.a.get() == c.b.get(), !c.less && !c.greater) << "row " << row;
    EXPECT_EQ(less_()(c.a.get(), c.b.get()), c.less) << "row " << row;
    EXPECT_EQ(c.a.get() > c.b.get(), c.greater) << "row " << row;
    EXPECT_EQ(c.a.get() <= c.b.get(), !c.greater) << "row " << row;
    EXPECT_EQ(c.a.get() >= c.b.get(), !c.less) << "row " << row;
  }
}

// Every comparison operator on records follows the record order, never the addresses of the
// values. The values sit in one array in the reverse of their value order, so an operator that
// compared addresses would give the opposite answer.
TEST(RecordOrder, EveryOperatorFollowsValuesNotAddresses) {
  t_str texts[] = {t_str("b"), t_str("a")};
  t_int ints[] = {t_int(9), t_int(1)};
  const record big_int{&ints[0]}, small_int{&ints[1]};
  const record big_str{&texts[0]}, small_str{&texts[1]};
  const record int_then_text{&ints[1], &texts[0]}, int_then_smaller{&ints[1], &texts[1]};
  struct {
    const record& a;
    const record& b;
    int order;  // the sign of the record order of a against b
  } cases[] = {
      {small_int, big_int, -1},          {big_int, small_int, 1},
      {small_str, big_str, -1},          {big_str, small_str, 1},
      {big_int, small_str, -1},          {int_then_smaller, int_then_text, -1},
      {small_int, int_then_smaller, -1}, {int_then_text, int_then_text, 0},
  };
  for (const auto& c : cases) {
    const size_t row = &c - cases;
    ASSERT_EQ(compare_records(c.a, c.b) < 0   ? -1
              : compare_records(c.a, c.b) > 0 ? 1
                                              : 0,
              c.order)
        << "row " << row;
    EXPECT_EQ(c.a < c.b, c.order < 0) << "row " << row;
    EXPECT_EQ(c.a > c.b, c.order > 0) << "row " << row;
    EXPECT_EQ(c.a <= c.b, c.order <= 0) << "row " << row;
    EXPECT_EQ(c.a >= c.b, c.order >= 0) << "row " << row;
    EXPECT_EQ(c.a == c.b, c.order == 0) << "row " << row;
    EXPECT_EQ(c.a != c.b, c.order != 0) << "row " << row;
    EXPECT_EQ(c.a <=> c.b, c.order <=> 0) << "row " << row;
  }
}

// A record as readable text for a failure message: kinds and values, bytes of texts in hex.
std::string described(const record& rec) {
  std::string out = "(";
  for (const _type* v : rec) {
    if (out.size() > 1) out += ", ";
    if (v->kind == kIntKind) {
      out += std::to_string(as_int(*v).value);
      continue;
    }
    out += "text";
    for (const unsigned char c : as_str(*v).value) {
      const char hex[] = "0123456789abcdef";
      out += {' ', hex[c >> 4], hex[c & 15]};
    }
  }
  return out + ")";
}

int sign(int c) {
  return (c > 0) - (c < 0);
}

// The key encoding orders and equates records exactly as the record order does, on random
// records drawn to hit its corners: zero and 0xff bytes in texts, texts that are prefixes of one
// another, negative numbers and the 32-bit limits, both kinds at one position, and records of
// different lengths (among them equal records and the empty one). Each key also reads back as
// its record.
TEST(KeyEncoding, OrdersRecordsLikeTheRecordOrder) {
  std::mt19937 rng(20240517);
  auto below = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const int32_t numbers[] = {INT32_MIN, INT32_MIN + 1, -256,     -255,          -1,       0, 1,
                             255,       256,           16777216, INT32_MAX - 1, INT32_MAX};
  const char bytes[] = {'\0', '\x01', 'a', '\x7f', '\x80', '\xff'};
  std::deque<t_int> ints;  // a deque never moves what it holds
  std::deque<t_str> texts;
  std::vector<record> recs(600);
  for (record& rec : recs) {
    for (size_t length = below(4); length > 0; --length) {
      if (below(2) == 0) {
        ints.emplace_back(below(2) == 0 ? numbers[below(std::size(numbers))]
                                        : static_cast<int32_t>(rng()));
        rec.push_back(&ints.back());
      } else {
        std::string t;
        for (size_t n = below(4); n > 0; --n)
          t += bytes[below(std::size(bytes))];
        texts.emplace_back(t);
        rec.push_back(&texts.back());
      }
    }
  }
  std::vector<std::string> keys;
  for (const record& rec : recs) {
    std::string key;
    for (const _type* v : rec)
      append_key(key, *v);
    keys.push_back(std::move(key));
  }
  // Each key reads back as the record it was made from: the same values, each of its kind.
  for (size_t i = 0; i < recs.size(); ++i) {
    relation back;
    record_builder made(back);
    for (std::string_view key = keys[i]; !key.empty();)
      take_key_value(key, made);
    back.add_rec(made);
    ASSERT_EQ(back.recs.size(), 1u);
    const record& got = *back.recs.begin();
    EXPECT_EQ(compare_records(got, recs[i]), 0) << described(recs[i]);
    ASSERT_EQ(got.size(), recs[i].size());
    for (size_t k = 0; k < got.size(); ++k)
      EXPECT_EQ(got[k]->kind, recs[i][k]->kind) << described(recs[i]);
  }
  size_t failures = 0;
  for (size_t i = 0; i < recs.size() && failures < 10; ++i) {
    for (size_t j = 0; j < recs.size() && failures < 10; ++j) {
      const int by_record = sign(compare_records(recs[i], recs[j]));
      const int by_key = sign(keys[i].compare(keys[j]));
      if (by_record == by_key) continue;
      ++failures;
      ADD_FAILURE() << described(recs[i]) << " against " << described(recs[j]) << ": record order "
                    << by_record << ", key order " << by_key;
    }
  }
}

TEST(PrintedForm, WorkedExamples) {
  auto emp = make_relation("Emp(id int, nick char(8))",
                           {"2,'bob'", "10,'al'", "-3,'z'", "1,'al'", "2,'bob'"});
  EXPECT_EQ(printed(*emp), "Emp(id int, nick char(8))\n-3,'z'\n1,'al'\n2,'bob'\n10,'al'\n");

  auto t = make_relation("T(s char(3), n int)", {"'b',1", "'ab',2", "'B',3", "'a',4", "'',5"});
  EXPECT_EQ(printed(*t), "T(s char(3), n int)\n'',5\n'B',3\n'a',4\n'ab',2\n'b',1\n");
}

TEST(PrintedForm, EdgeCases) {
  relation empty;
  EXPECT_EQ(printed(empty), "()\n");

  auto no_records = make_relation("R(a int, b char(0))");
  EXPECT_EQ(printed(*no_records), "R(a int, b char(0))\n");

  // Values are written whole and unescaped; the declared length only shows in the header.
  auto odd = make_relation("R(a int, b char(2))", {"0,'it's long'", "-7,'x'"});
  EXPECT_EQ(printed(*odd), "R(a int, b char(2))\n-7,'x'\n0,'it's long'\n");

  // Printing twice writes the same text twice and changes nothing.
  std::ostringstream os;
  os << odd.get() << odd.get();
  EXPECT_EQ(os.str(), printed(*odd) + printed(*odd));
}

TEST(PrintedForm, RecordsThatDoNotFitTheirSchemaPrintEachValueAsItsKind) {
  relation rel;
  rel.add_attrib({"a", false, 0});
  record_builder b(rel);
  b.push_str("x");  // a text under an integer entry
  b.push_int(5);    // a value beyond the schema
  rel.add_rec(b);
  rel.add_rec(b);  // the empty record
  EXPECT_EQ(printed(rel), "(a int)\n\n'x',5\n");
}

// A large relation is printed in rounds, its batches side by side: the text must be that of
// printing record after record, whole or handed out in spilled pieces.
TEST(PrintedForm, LargeRelationsPrintRecordAfterRecord) {
  relation rel;
  rel.name("R");
  rel.add_attrib({"a", false, 0});
  rel.add_attrib({"b", true, 5});
  record_builder b(rel);
  std::string expected = "R(a int, b char(5))\n";
  for (int i = -50000; i < 50000; ++i) {  // about six rounds' worth of batches
    b.push_int(i);
    b.push_str(i % 7 == 0 ? "" : "v" + std::to_string(i % 1000));
    rel.append_rec(b);
    expected +=
        std::to_string(i) + ",'" + (i % 7 == 0 ? "" : "v" + std::to_string(i % 1000)) + "'\n";
  }
  std::string whole;
  print_relation(whole, rel);
  EXPECT_TRUE(whole == expected);

  std::string spilled, rest;
  size_t spills = 0;
  print_relation(rest, rel, [&](std::string& text) {
    spilled += text;
    text.clear();
    ++spills;
  });
  EXPECT_GT(spills, 0u);
  EXPECT_TRUE(spilled + rest == expected);
}

TEST(Relation, DefaultIsEmpty) {
  relation rel;
  EXPECT_EQ(rel.name(), "");
  ASSERT_NE(rel.schemaa(), nullptr);
  EXPECT_TRUE(rel.schemaa()->empty());
  EXPECT_TRUE(rel.recs.empty());
}

TEST(Relation, AddRecKeepsOneOfEqualRecords) {
  relation rel;
  rel.add_attrib({"a", false, 0});
  record_builder b(rel);
  b.push_int(4);
  rel.add_rec(b);
  b.push_int(4);
  rel.add_rec(b);  // released at once: the sanitizer run would report a leak otherwise
  b.push_int(3);
  rel.append_rec(b);  // out of order: still placed correctly
  EXPECT_EQ(printed(rel), "(a int)\n3\n4\n");
}

TEST(Relation, DeepCopySharesNothing) {
  auto src = make_relation("R(a int, b char(20))", {"1,'x'", "2,'y'"});
  auto copy = std::make_unique<relation>(*src);
  EXPECT_EQ(printed(*copy), printed(*src));
  EXPECT_EQ((*copy->schema)[1]->len, 20);

  (*copy->schemaa())[0]->name = "z";
  copy->clear_recs();
  EXPECT_EQ(printed(*src), "R(a int, b char(20))\n1,'x'\n2,'y'\n");

  const std::string before = printed(*copy);
  src.reset();
  EXPECT_EQ(printed(*copy), before);

  auto again = make_relation("S(a int)");
  relation copy_of_empty(*again);
  EXPECT_EQ(printed(copy_of_empty), "S(a int)\n");
}

TEST(Relation, NameReturnsACopyAndSchemaaReplaces) {
  relation rel;
  rel.name("R");
  std::string n = rel.name();
  n += "x";
  EXPECT_EQ(rel.name(), "R");

  auto* s = new std::vector<attrib*>{new attrib{"q", true, 3}};
  rel.schemaa(s);  // the old container is released, the new one owned
  EXPECT_EQ(rel.schemaa(), s);
  (*rel.schemaa())[0]->name = "w";
  EXPECT_EQ(printed(rel), "R(w char(3))\n");
}

// A relation whose texts all fit in the string itself is released without a walk over its
// records; one with a longer text anywhere (its own, or one merged in from another relation)
// must still release each. The sanitizer run reports a leak where one is missed.
TEST(Relation, LongTextsAreReleasedWhereverTheyCameFrom) {
  const std::string long_text(100, 'x');
  struct {
    const char* left;
    const char* right;
  } cases[] = {{"short", "short"}, {"short", "long"}, {"long", "short"}, {"long", "long"}};
  for (const auto& c : cases) {
    auto text_of = [&](const char* kind, int i) {
      return (std::string(kind) == "long" ? long_text : std::string("s")) + std::to_string(i);
    };
    auto left = std::make_unique<relation>();
    auto right = std::make_unique<relation>();
    for (relation* rel : {left.get(), right.get()})
      rel->add_attrib({"t", true, 200});
    record_builder to_left(*left), to_right(*right);
    std::set<std::string> texts;
    for (int i = 0; i < 1000; ++i) {
      texts.insert(text_of(c.left, i));
      to_left.push_str(text_of(c.left, i));
      left->append_rec(to_left);
      // Of the same kind, half of them are held by both: those are released in the merge.
      texts.insert(text_of(c.right, i % 2 == 0 ? i : i + 1000));
      to_right.push_str(text_of(c.right, i % 2 == 0 ? i : i + 1000));
      right->append_rec(to_right);
    }
    left->merge_records(*right);
    right.reset();
    ASSERT_EQ(left->recs.size(), texts.size()) << c.left << " and " << c.right;
    auto held = texts.begin();
    for (const record& rec : left->recs)
      EXPECT_EQ(as_str(*rec[0]).value, *held++);
  }
}

// keep_records_where erases the records that go, or, where the first records show that most go,
// moves those that stay into a new set: either way each record is asked about once, in order,
// the same records stay, in order, and every released text is freed (the sanitizer run reports
// a leak where one is not). The cases keep by a pattern that changes after the first records,
// so that the way taken there does not suit the rest.
TEST(Relation, KeepRecordsWhereKeepsTheMarkedOnes) {
  const struct {
    const char* name;
    std::function<bool(int)> keeps;
  } cases[] = {
      {"all", [](int) { return true; }},
      {"half", [](int i) { return i % 2 == 0; }},
      {"a third", [](int i) { return i % 3 == 0; }},
      {"few", [](int i) { return i % 10 == 0; }},
      {"none", [](int) { return false; }},
      {"all first, then few", [](int i) { return i < 1500 || i % 10 == 0; }},
      {"few first, then all", [](int i) { return i >= 1500 || i % 10 == 0; }},
      {"none first, then all", [](int i) { return i >= 1500; }},
  };
  for (const auto& c : cases) {
    relation rel;
    rel.add_attrib({"n", false, 0});
    rel.add_attrib({"t", true, 200});
    record_builder b(rel);
    std::string expected = "(n int, t char(200))\n";
    for (int i = 0; i < 3000; ++i) {
      const std::string text = (i % 3 == 0 ? std::string(40, 'y') : "s") + std::to_string(i);
      b.push_int(i);
      b.push_str(text);
      rel.append_rec(b);
      if (c.keeps(i)) expected += std::to_string(i) + ",'" + text + "'\n";
    }
    int next = 0;
    rel.keep_records_where([&](const record& rec) {
      const int n = as_int(*rec[0]).value;
      EXPECT_EQ(n, next++) << c.name;
      return c.keeps(n);
    });
    EXPECT_EQ(next, 3000) << c.name;
    EXPECT_EQ(printed(rel), expected) << c.name;
    // The relation goes on as any other: a record added after is placed in order.
    b.push_int(-1);
    b.push_str("first");
    rel.add_rec(b);
    EXPECT_EQ(as_str(*(*rel.recs.begin())[1]).value, "first") << c.name;
  }
}

TEST(Relation, ReservedRecordsReadLikeAnyOthers) {
  relation rel;
  rel.add_attrib({"a", false, 0});
  rel.add_attrib({"b", true, 4});
  rel.reserve_records(100000);  // large enough to be faulted in on another thread
  record_builder b(rel);
  for (int i = 0; i < 100000; ++i) {
    b.push_int(i);
    b.push_str(std::to_string(i));
    rel.append_rec(b);
  }
  EXPECT_EQ(rel.recs.size(), 100000u);
  EXPECT_EQ(as_str(*(*rel.recs.rbegin())[1]).value, "99999");
}

}  // namespace
}  // namespace relalg
