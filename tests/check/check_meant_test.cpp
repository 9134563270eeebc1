#include "check_meant.h"

#include <gtest/gtest.h>

#include <string>

namespace relalg {
namespace {

// Each call as its text means it: "word:operands", outermost first.
std::string calls(std::string_view query) {
  const meant m = read_meant(query, quotes_pair(query));
  if (!m.ok) return "not read";
  std::string out;
  size_t misfits = 0;
  for (const call_at& c : calls_of(m, query, &misfits)) {
    out += std::string(word_of(m, query, c.index)) + ":" +
           std::to_string(m.items[c.index].args.size()) + " ";
  }
  return out + "misfits:" + std::to_string(misfits);
}

TEST(CheckMeant, CallsCountedAsTheTextMeansThem) {
  struct {
    std::string_view query;
    std::string_view expected;
  } cases[] = {
      {"select(R,OR(EQ(a,'x,y'),EQ(a,')'),EQ(a,1)))", "select:2 OR:3 EQ:2 EQ:2 EQ:2 misfits:0"},
      // An odd quote protects nothing.
      {"select(R,EQ(a,'x,y))", "select:2 EQ:3 misfits:0"},
      {"project(select(R,GT(a,1)),b,c)", "project:3 select:2 GT:2 misfits:0"},
      // A call where a name goes, a name where a condition goes, a word that is none.
      {"project(R,GT(a,1))", "project:2 misfits:1"},
      {"select(R,a)", "select:2 misfits:1"},
      {"union(R,join(S,T))", "union:2 misfits:1"},
      // Words in another case count as the word meant.
      {"Select(R,eq(a,1))", "Select:2 eq:2 misfits:0"},
      {"select(R,GT(a,1)", "not read"},
      {"R)(", "not read"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(calls(c.query), c.expected) << "query: " << c.query;
}

TEST(CheckMeant, ReadingTellsWhatRelalgEvaluatesAlike) {
  EXPECT_EQ(reading_of("project(R,a)"), reading_of("project(R,a))"));
  // Which operand is the literal, and whether it is read as a number or a text, is the
  // schema's to say: "+1" may be an attribute's name, and "015)" is the text "15)" less its ends.
  EXPECT_NE(reading_of("select(R,GT(a,1))"), reading_of("select(R,GT(a,+1))"));
  EXPECT_NE(reading_of("select(R,EQ(c,015))"), reading_of("select(R,EQ(c,015)))"));
  EXPECT_NE(reading_of("union(R,S)"), reading_of("union(R,S))"));
  EXPECT_NE(reading_of("select(R,EQ(a,'x'))"), reading_of("select(R,EQ(a,'x')))"));
}

TEST(CheckMeant, WordsMeant) {
  EXPECT_EQ(meant_operator("Select"), "select");
  EXPECT_EQ(meant_operator("join"), "");
  EXPECT_EQ(meant_condition_word("gte"), "GTE");
  EXPECT_EQ(meant_condition_word("NE"), "NEQ");
  EXPECT_EQ(meant_condition_word("ne"), "NEQ");
  EXPECT_EQ(meant_condition_word("NEQ"), "");
}

}  // namespace
}  // namespace relalg
