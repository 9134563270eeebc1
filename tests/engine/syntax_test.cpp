/*
 * Pins down how the text of a query is taken apart, from the small cuts up to the whole tree. The
 * first tests check the cutting functions on their own: the comma between operands, the word
 * before a parenthesis, quotes and lists of names. The later ones check describe_call,
 * describe_condition and parse_query, whose results carry each piece together with its offset.
 * Overloads of shown turn those results into one string, so a wrong piece, place or flag shows up
 * as a plain text difference.
 */
#include "syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory.h"

namespace relalg {
namespace {

// A comma counts only where the depth is exactly zero, and a ")" may take the depth below it. So
// ")a,b" has no operand comma, while in ")(a,b" the "(" brings the depth back to zero and the
// comma at 3 counts. Quotes give no protection: "'x,y',a" is cut at 2, inside the quoted text.
TEST(OperandSplit, FirstCommaAtDepthZero) {
  struct {
    std::string_view text;
    // Offset of the cutting comma, or -1 when there is none; both expected sides are then the
    // whole text.
    std::ptrdiff_t comma;
    std::string_view left;
    std::string_view right;
  } cases[] = {
      {"a,b,c", 1, "a", "b,c"}, {"f(a,b),c", 6, "f(a,b)", "c"},
      {"R", -1, "R", "R"},      {",R", 0, "", "R"},
      {"R,", 1, "R", ""},       {")a,b", -1, ")a,b", ")a,b"},
      {")(a,b", 3, ")(a", "b"}, {"'x,y',a", 2, "'x", "y',a"},
      {"", -1, "", ""},         {"select(R,EQ(a,1)),S", 17, "select(R,EQ(a,1))", "S"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findfirstcolonoutofpharses(c.text), c.comma) << "text: " << c.text;
    const operand_split ops = split_operands(c.text);
    EXPECT_EQ(ops.left, c.left) << "text: " << c.text;
    EXPECT_EQ(ops.right, c.right) << "text: " << c.text;
    // The two sides alone can't tell "R" from "R,R", since both give R twice, so the flag is
    // checked as well.
    EXPECT_EQ(ops.has_comma, c.comma >= 0) << "text: " << c.text;
  }
}

// The word ends at the first "(", and the arguments are the rest less its last character, whatever
// that is. "select(R,EQ(a,1)" therefore loses the ")" of its condition and "f(x" loses its x. With
// no "(" the arguments are cut from the start of the text, so "union" gives "unio".
TEST(OuterForm, WordAndArguments) {
  struct {
    std::string_view text;
    std::string_view word;
    std::string_view args;
  } cases[] = {
      {"select(R,GT(a,1))", "select", "R,GT(a,1)"},
      {"select(R,EQ(a,1)", "select", "R,EQ(a,1"},
      {"select(", "select", ""},
      {"(R)", "", "R"},
      {"union", "union", "unio"},
      {"R", "R", ""},
      {"", "", ""},
      {"f(x", "f", ""},
  };
  for (const auto& c : cases) {
    const outer_form f = take_outer_form(c.text);
    EXPECT_EQ(f.word, c.word) << "text: " << c.text;
    EXPECT_EQ(f.args, c.args) << "text: " << c.text;
  }
}

// The reader stores a text as its place in the line, so even the empty text must lie there.
TEST(Unquote, DropsTheFirstAndLastCharacterAndStaysInsideTheText) {
  struct {
    std::string text;
    std::string_view held;
  } cases[] = {
      {"'Ann'", "Ann"}, {"''", ""}, {"'", ""}, {"A", ""}, {"", ""}, {"Ann", "n"}, {" 'x'", "'x"},
  };
  for (const auto& c : cases) {
    const std::string_view t = unquote(c.text);
    EXPECT_EQ(t, c.held) << "text: " << c.text;
    // An empty view equals "" wherever it points, so the comparison above can't notice a result
    // that lies outside c.text; only its offset can.
    EXPECT_NE(offset_within(c.text, t), std::string_view::npos) << "text: " << c.text;
  }
}

// A list always yields one name more than the commas read before the ")" or the end of the text.
// Empty names are kept, so "a,,b" gives three and an empty list gives one empty name.
TEST(NameList, CutsBetweenSeparatorsUpToTheFirstParenthesis) {
  using names = std::vector<std::string>;
  struct {
    std::string_view text;
    // Where the list starts, just past the "(" in "S(x,y)". It may equal the length of the text,
    // as for "S(", which still gives one empty name.
    size_t from;
    names expected;
  } cases[] = {
      {"a,b", 0, {"a", "b"}},
      {"", 0, {""}},
      {"a,", 0, {"a", ""}},
      {",a", 0, {"", "a"}},
      {"a,,b", 0, {"a", "", "b"}},
      {"a)b", 0, {"a"}},
      {"S(x,y)", 2, {"x", "y"}},
      {"S()", 2, {""}},
      {"S(x,y)z", 2, {"x", "y"}},
      {"S(x,y", 2, {"x", "y"}},
      {"S(", 2, {""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cut_name_list(c.text, c.from), c.expected) << c.text;
}

}  // namespace
}  // namespace relalg

namespace relalg {
namespace {

// A piece as 'text'@offset, or 'text'@- where it stands nowhere.
std::string shown(const piece& p) {
  // An empty text can still have a place, so ''@11 and ''@- are different results.
  return "'" + std::string(p.text) + "'@" + (p.at == kNowhere ? "-" : std::to_string(p.at));
}

// Everything a call description says, on one line.
std::string shown(const call& c) {
  std::string out;
  switch (c.kind) {
    case call_kind::name:
      return "name " + shown(c.text);
    case call_kind::unknown:
      return "unknown " + shown(c.word);
    case call_kind::too_deep:
      return "too deep " + shown(c.text);
    case call_kind::operation:
      break;
  }
  // " , " means the operands were cut at a comma, " = " that one text serves as both.
  out = std::string(operator_of(c.op).word) + " " + shown(c.left) + (c.has_comma ? " , " : " = ") +
        shown(c.right);
  if (c.evaluates_right()) out += " both evaluated";
  if (c.op == operator_kind::rename) out += " new " + shown(c.new_name);
  // The bare word keeps a missing list apart from a list holding one empty name, as in rename(R,T)
  // and rename(R,T()).
  if (!c.names.empty()) out += " names";
  for (const piece& n : c.names)
    out += " " + shown(n);
  return out;
}

// Offsets can be checked by counting: "rename(" is 7 long, so in rename(R,T(c,d)) R stands at 7, T
// at 9, c at 11 and d at 13. In "rename(R,T(c,d" the dropped last character is the d, which leaves
// "T(c," and a second name that is empty and past the end. A condition's word such as EQ is
// unknown here, because only operators are calls.
TEST(DescribeCall, WhatEachTextIsAndWhereItsPiecesStand) {
  struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      // Each operator, with its operands at their offsets.
      {"rename(R,T(c,d))", "rename 'R'@7 , 'T(c,d)'@9 new 'T'@9 names 'c'@11 'd'@13"},
      {"project(R,a,b)", "project 'R'@8 , 'a,b'@10 names 'a'@10 'b'@12"},
      {"select(R,EQ(a,1))", "select 'R'@7 , 'EQ(a,1)'@9"},
      {"product(R,S)", "product 'R'@8 , 'S'@10 both evaluated"},
      {"union(R,select(S,GT(a,1)))", "union 'R'@6 , 'select(S,GT(a,1))'@8 both evaluated"},
      {"minus(R,S)", "minus 'R'@6 , 'S'@8 both evaluated"},
      // Without a comma one text is both operands, and a second relation is not evaluated.
      {"union(R)", "union 'R'@6 = 'R'@6"},
      {"select(R)", "select 'R'@7 = 'R'@7"},
      {"project(R)", "project 'R'@8 = 'R'@8 names 'R'@8"},
      {"rename(R)", "rename 'R'@7 = 'R'@7 new 'R'@7"},
      // rename without a list, with an empty one, and with a ")" but no "(".
      {"rename(R,T)", "rename 'R'@7 , 'T'@9 new 'T'@9"},
      {"rename(R,T())", "rename 'R'@7 , 'T()'@9 new 'T'@9 names ''@11"},
      {"rename(R,c))", "rename 'R'@7 , 'c)'@9 new 'c)'@9 names 'c'@9"},
      {"rename(R,T(c,d", "rename 'R'@7 , 'T(c,'@9 new 'T'@9 names 'c'@11 ''@-"},
      // A name cut past the end of the text stands nowhere, as do the arguments of "f(".
      {"project(R,a,)", "project 'R'@8 , 'a,'@10 names 'a'@10 ''@-"},
      {"select(", "select ''@- = ''@-"},
      // An operator's word is one also without "(": its arguments lose the last character.
      {"union", "union 'unio'@0 = 'unio'@0"},
      // Names and unknown words.
      {"R", "name 'R'@0"},
      {"R)", "name 'R)'@0"},
      {"", "name ''@0"},
      {"Select(R,EQ(a,1))", "unknown 'Select'@0"},
      {"(R)", "unknown ''@0"},
      {"EQ(a,1)", "unknown 'EQ'@0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(describe_call(c.text)), c.expected) << "text: " << c.text;
}

TEST(DescribeCall, OffsetsCountFromWhereTheTextStands) {
  // The base is added to each place: "union(" is 6 long, so R moves to 46 and S to 48.
  const call c = describe_call("union(R,S)", 40);
  EXPECT_EQ(shown(c), "union 'R'@46 , 'S'@48 both evaluated");
  EXPECT_EQ(shown(c.text), "'union(R,S)'@40");
  EXPECT_EQ(shown(c.word), "'union'@40");
  // A base of kNowhere is carried over as it is, with no offset counted from it.
  EXPECT_EQ(shown(describe_call("R", kNowhere)), "name 'R'@-");
}

TEST(DescribeCondition, WordsOperandsAndPlaces) {
  // Prints the word and both operands for every kind, so the table also shows that an unknown word
  // still has its arguments split.
  const auto shown_condition = [](const condition_call& c) {
    std::string out;
    switch (c.kind) {
      case condition_kind::comparison:
        // The number is the enumerator's value, so the table fixes the order EQ, NEQ, LT, LTE, GT,
        // GTE as 0 to 5; reordering them breaks these cases.
        out = "comparison " + std::to_string(static_cast<int>(c.op));
        break;
      case condition_kind::both:
        out = "and";
        break;
      case condition_kind::either:
        out = "or";
        break;
      case condition_kind::negation:
        out = "not";
        break;
      case condition_kind::unknown:
        out = "unknown";
        break;
    }
    return out + " " + shown(c.word) + " " + shown(c.left) + (c.has_comma ? " , " : " = ") +
           shown(c.right);
  };
  struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"EQ(a,1)", "comparison 0 'EQ'@0 'a'@3 , '1'@5"},
      {"NEQ(a,'x')", "comparison 1 'NEQ'@0 'a'@4 , ''x''@6"},
      {"LT(a,b)", "comparison 2 'LT'@0 'a'@3 , 'b'@5"},
      {"LTE(a,b)", "comparison 3 'LTE'@0 'a'@4 , 'b'@6"},
      {"GT(a,b)", "comparison 4 'GT'@0 'a'@3 , 'b'@5"},
      {"GTE(a,b)", "comparison 5 'GTE'@0 'a'@4 , 'b'@6"},
      {"EQ(a)", "comparison 0 'EQ'@0 'a'@3 = 'a'@3"},  // one text compared with itself
      {"EQ", "comparison 0 'EQ'@0 'E'@0 = 'E'@0"},
      {"AND(EQ(a,1),GT(b,2))", "and 'AND'@0 'EQ(a,1)'@4 , 'GT(b,2)'@12"},
      {"OR(EQ(a,1))", "or 'OR'@0 'EQ(a,1)'@3 = 'EQ(a,1)'@3"},
      // NOT takes its whole argument text as its one condition.
      {"NOT(EQ(a,1),x)", "not 'NOT'@0 'EQ(a,1),x'@4 = ''@-"},
      {"not(EQ(a,1))", "unknown 'not'@0 'EQ(a,1)'@4 = 'EQ(a,1)'@4"},
      {"", "unknown ''@0 ''@0 = ''@0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown_condition(describe_condition(c.text)), c.expected) << "text: " << c.text;
  // "EQ(a," is 5 long, so the 1 stands at 9 + 5 = 14.
  EXPECT_EQ(shown(describe_condition("EQ(a,1)", 9).right), "'1'@14");
}

// The nodes of a query tree in walk order, one per line: depth, then the call.
std::string shown(const query_node& n) {
  std::string out = std::to_string(n.depth) + " " + shown(n.what) + "\n";
  if (n.left) out += shown(*n.left);
  // Missing for a select, whose condition is no node, and for a call whose one operand serves as
  // both.
  if (n.right) out += shown(*n.right);
  return out;
}

TEST(ParseQuery, OneNodePerEvaluatedCallWithOffsetsInTheWholeQuery) {
  EXPECT_EQ(shown(*parse_query("union(R,select(S,EQ(a,1)))")),
            "1 union 'R'@6 , 'select(S,EQ(a,1))'@8 both evaluated\n"
            "2 name 'R'@6\n"
            "2 select 'S'@15 , 'EQ(a,1)'@17\n"
            "3 name 'S'@15\n");
  // Without a comma the one operand is one node, evaluated once for both.
  EXPECT_EQ(shown(*parse_query("minus(union(R))")),
            "1 minus 'union(R)'@6 = 'union(R)'@6\n"
            "2 union 'R'@12 = 'R'@12\n"
            "3 name 'R'@12\n");
  // An unknown call is a leaf: the x inside f(x) gets no node.
  EXPECT_EQ(shown(*parse_query("project(f(x),a)")),
            "1 project 'f(x)'@8 , 'a'@13 names 'a'@13\n"
            "2 unknown 'f'@8\n");
}

TEST(ParseQuery, CallsPastTheDepthLimitAreNotTakenApart) {
  std::string query = "R";
  // Five levels more than the limit, so the text at the refused node is itself still a nested
  // union.
  for (int i = 0; i < kMaxQueryDepth + 5; ++i)
    query = "union(" + query + ")";
  const std::unique_ptr<query_node> root = parse_query(query);
  const query_node* n = root.get();
  // Each union here has a single operand, so following left reaches the deepest node; n only
  // borrows from root.
  while (n->left)
    n = n->left.get();
  EXPECT_EQ(n->depth, kMaxQueryDepth + 1);
  EXPECT_EQ(n->what.kind, call_kind::too_deep);
  // The root has depth 1 and each level adds the 6 characters of "union(", so the node at depth
  // kMaxQueryDepth + 1 starts after kMaxQueryDepth of them.
  EXPECT_EQ(n->what.text.at, 6u * kMaxQueryDepth);
  EXPECT_EQ(n->what.text.text.substr(0, 7), "union(u");
}

}  // namespace
}  // namespace relalg
