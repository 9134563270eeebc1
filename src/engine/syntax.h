// The query syntax, for every walker of a query (the evaluator, the condition compiler,
// relalg-check): what a call or a condition word is, which texts are its operands, and where
// each piece stands. Pure text cuts: nothing here evaluates, looks anything up or writes a
// diagnostic. Every view returned points into the text it was cut from, except empty arguments
// (take_outer_form) and empty names (cut_names), which may point nowhere; descriptions give such
// pieces the place kNowhere.
//
// The language's words are the two tables kOperators and kConditionWords: a new operator or
// condition word is one more row there (and its meaning in the evaluator and the checker).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace relalg {

// Walks over a query recurse once per level of nesting; past this depth the stack would be at
// risk, so deeper calls give up (SQLite's default limit).
inline constexpr int kMaxQueryDepth = 1000;
// Conditions are walked recursively too; past this depth the walk gives up.
inline constexpr int kMaxConditionDepth = 1000;

// ---- The words of the language ----

enum class operator_kind : uint8_t { rename, project, select, product, unionn, minuss };

// What an operator makes of the text after its first comma.
enum class second_operand : uint8_t {
  new_name,         // rename: a new relation name, optionally followed by "(names)"
  attribute_names,  // project: a list of attribute names
  condition,        // select: a condition, asked record by record
  relation,         // product, union, minus: a second query, evaluated after the first
};

struct operator_word {
  std::string_view word;
  operator_kind op;
  second_operand second;
};

// The operators, in the order of operator_kind, which is also the order in which relalg-check
// lists and suggests them.
inline constexpr std::array<operator_word, 6> kOperators = {{
    {"rename", operator_kind::rename, second_operand::new_name},
    {"project", operator_kind::project, second_operand::attribute_names},
    {"select", operator_kind::select, second_operand::condition},
    {"product", operator_kind::product, second_operand::relation},
    {"union", operator_kind::unionn, second_operand::relation},
    {"minus", operator_kind::minuss, second_operand::relation},
}};

inline constexpr const operator_word& operator_of(operator_kind op) {
  return kOperators[static_cast<size_t>(op)];
}

// True for the operators whose both operands are queries (product, union and minus).
inline constexpr bool takes_two_relations(operator_kind op) {
  return operator_of(op).second == second_operand::relation;
}

enum class comparison : uint8_t { eq, neq, lt, lte, gt, gte };

enum class condition_kind : uint8_t {
  comparison,  // EQ, NEQ, LT, LTE, GT, GTE: two operands, attributes or literals
  both,        // AND: two conditions
  either,      // OR: two conditions
  negation,    // NOT: one condition, the whole argument text
  unknown,     // any other word: "wrong expr in selection"
};

struct condition_word {
  std::string_view word;
  condition_kind kind;
  comparison op = comparison::eq;  // for a comparison
};

// The condition words, in the order in which relalg-check lists and suggests them.
inline constexpr std::array<condition_word, 9> kConditionWords = {{
    {"EQ", condition_kind::comparison, comparison::eq},
    {"NEQ", condition_kind::comparison, comparison::neq},
    {"LT", condition_kind::comparison, comparison::lt},
    {"LTE", condition_kind::comparison, comparison::lte},
    {"GT", condition_kind::comparison, comparison::gt},
    {"GTE", condition_kind::comparison, comparison::gte},
    {"AND", condition_kind::both},
    {"OR", condition_kind::either},
    {"NOT", condition_kind::negation},
}};

// Words people write for a comparison, from other languages and notations. relalg knows none of
// them (they are "wrong expr in selection"); relalg-check names the word meant.
struct comparison_alias {
  std::string_view word;
  comparison op;
};
inline constexpr std::array<comparison_alias, 5> kComparisonAliases = {{
    {"NE", comparison::neq},
    {"LE", comparison::lte},
    {"GE", comparison::gte},
    {"EQUAL", comparison::eq},
    {"EQUALS", comparison::eq},
}};

// The word of a condition of kind `kind` (and comparison `op`, for a comparison).
inline constexpr std::string_view condition_word_of(condition_kind kind,
                                                    comparison op = comparison::eq) {
  for (const condition_word& w : kConditionWords) {
    if (w.kind == kind && (kind != condition_kind::comparison || w.op == op)) return w.word;
  }
  return {};
}

// The row of `word` in kOperators or kConditionWords (exact spelling), or nullptr.
const operator_word* find_operator(std::string_view word);
const condition_word* find_condition_word(std::string_view word);

// What an operand's text is to relalg, by its place in a call.
enum class operand_role : uint8_t {
  query,           // a query, evaluated to a relation
  condition,       // a condition, asked record by record
  value,           // a comparison operand: an attribute name or a literal
  attribute_name,  // one of project's names
  new_name,        // rename's new name, optionally followed by "(names)"
};

// How many operands (texts between the commas at depth 0) a call is meant to have.
struct operand_count {
  size_t least;
  size_t most;  // kAnyNumber for project's list of names
};
inline constexpr size_t kAnyNumber = static_cast<size_t>(-1);

inline constexpr operand_count operands_of(const operator_word& w) {
  return {2, w.second == second_operand::attribute_names ? kAnyNumber : 2};
}
inline constexpr operand_count operands_of(const condition_word& w) {
  return w.kind == condition_kind::negation ? operand_count{1, 1} : operand_count{2, 2};
}

// The role of operand `i` (from 0) of a call of `w`.
inline constexpr operand_role role_of_operand(const operator_word& w, size_t i) {
  if (i == 0) return operand_role::query;
  switch (w.second) {
    case second_operand::new_name:
      return operand_role::new_name;
    case second_operand::attribute_names:
      return operand_role::attribute_name;
    case second_operand::condition:
      return operand_role::condition;
    case second_operand::relation:
      break;
  }
  return operand_role::query;
}
inline constexpr operand_role role_of_operand(const condition_word& w, size_t) {
  return w.kind == condition_kind::comparison ? operand_role::value : operand_role::condition;
}

// The words of kOperators, in that order.
inline constexpr std::array<std::string_view, kOperators.size()> kOperatorWords = [] {
  std::array<std::string_view, kOperators.size()> words{};
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = kOperators[i].word;
  return words;
}();

// ---- The cuts every description is made of ----

// A call "word(args)": the word is the text before the first "(" (all of it when there is
// none); the arguments are the text after that "(" without the text's last character.
struct outer_form {
  std::string_view word;
  std::string_view args;
  bool has_paren = false;
};
outer_form take_outer_form(std::string_view text);

// Position of the first comma at parenthesis depth 0, or -1. Only "(" and ")" change the depth,
// which may go negative.
std::ptrdiff_t findfirstcolonoutofpharses(std::string_view text);

// An argument text cut at its first comma at depth 0: the text before and after it. Without
// such a comma both parts are the whole text and `has_comma` is false.
struct operand_split {
  std::string_view left;
  std::string_view right;
  bool has_comma = false;
};
operand_split split_operands(std::string_view text);

// A text as a character field or a character literal holds it: without its first and last
// character, whatever they are (the quote marks, when it is written right); fewer than two
// characters give "", which still points into `text` (at its end), as the reader's offsets need.
inline std::string_view unquote(std::string_view text) {
  return text.size() >= 2 ? text.substr(1, text.size() - 2) : text.substr(text.size());
}

// Names separated by ",", starting at `from` and ended by the first ")" or the end of the text.
std::vector<std::string> cut_name_list(std::string_view text, size_t from);
// The same names as views into `text`.
std::vector<std::string_view> cut_names(std::string_view text, size_t from);

// ---- Descriptions ----

// Where a piece stands when it has no place in the text: an empty piece cut past the end of
// the text it came from (the arguments of "f(", the name after a last ",").
inline constexpr size_t kNowhere = static_cast<size_t>(-1);

// A piece of a described text and the offset of its first byte in that text (counted from
// wherever the described text itself stands, see describe_call), or kNowhere.
struct piece {
  std::string_view text;
  size_t at = kNowhere;
};

enum class call_kind : uint8_t {
  operation,  // an operator's word, with or without "(": the operator is applied
  name,       // no "(" and no operator's word: the whole text names a relation
  unknown,    // a "(" after a word that is no operator's: "debug please"
  too_deep,   // a call nested past kMaxQueryDepth (given by parse_query only): not taken apart
};

// What a query call and a condition share: the whole text, its outer form and the operand split
// of its arguments (without a comma both operands are the whole argument text, one text used for
// both).
struct call_pieces {
  piece text;  // the whole call
  piece word;  // see outer_form
  piece args;  // see outer_form
  piece left;
  piece right;
  bool has_comma = false;
};

// What relalg makes of one call's text. For an operation, `left` is the relation operand, always
// evaluated; `right` is the text after the first comma, what operator_of(op).second says.
struct call : call_pieces {
  call_kind kind = call_kind::name;
  operator_kind op = operator_kind::rename;  // for an operation
  // rename: the new name, `right` up to its first "(" (all of it without one).
  piece new_name;
  // rename: the new attribute names, from after that "(" (or from the start of `right` when it
  // holds a ")" but no "(") to the first ")"; none for "rename(R,S)". project: the attribute
  // names of `right`, at least one.
  std::vector<piece> names;

  // True when the right operand is a second query that relalg evaluates: product, union and
  // minus with a comma. Without one, the left operand's one evaluation serves as both.
  bool evaluates_right() const {
    return kind == call_kind::operation && takes_two_relations(op) && has_comma;
  }
};

// Takes `text` apart; `at` is where `text` stands in the text that the pieces' offsets count in
// (kNowhere when it stands nowhere). Never gives call_kind::too_deep.
call describe_call(std::string_view text, size_t at = 0);

// What relalg makes of one condition's text. `left` and `right` are a comparison's two operands,
// or the two conditions of AND and OR; NOT's one condition is `left`, its whole argument text,
// commas and all, and `right` is empty then.
struct condition_call : call_pieces {
  condition_kind kind = condition_kind::unknown;
  comparison op = comparison::eq;  // for a comparison
};

// Takes a condition's text apart; `at` as for describe_call.
condition_call describe_condition(std::string_view text, size_t at = 0);

// ---- A query taken apart ----

// A UTF-8 byte-order mark. relalg takes no notice of it: at the start of line 1 its three bytes
// are part of the query's first word.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The query as relalg reads it from line 1 of an input: the line with every space removed (tabs
// and other blanks stay). `columns[i]` is the 0-based column in the line of the query's byte i,
// so that every program shows a place in the query at the same place in the line.
struct query_text {
  std::string text;
  std::vector<size_t> columns;
};
query_text query_of_line(std::string_view line);

// One call of a query and the calls that relalg evaluates as its relation operands.
struct query_node {
  call what;
  int depth = 1;                      // the whole query is at depth 1
  std::unique_ptr<query_node> left;   // an operation's left operand
  std::unique_ptr<query_node> right;  // when what.evaluates_right()
};

// Takes a whole query (spaces already removed) apart once, for every walk over it. Offsets
// count from the start of `query`, which must outlive the tree. Calls nested past
// kMaxQueryDepth are nodes of kind too_deep, so the tree is never deeper than one more.
std::unique_ptr<query_node> parse_query(std::string_view query);

}  // namespace relalg
