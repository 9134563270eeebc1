// The query as its text means it, for relalg-check: parentheses matched, quotes protecting what
// they hold, every operand counted and every call given the role where it stands; against it,
// what relalg's own cuts make of each call. Pure text work: nothing here is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax.h"

namespace relalg {

// No offset: a leaf has no '(' and no ')'; a repair takes out or puts in nothing.
inline constexpr size_t kNoOffset = static_cast<size_t>(-1);

// One item of the query as its text means it: a name or a literal, or a call "word(args)".
struct item {
  size_t from = 0;
  size_t to = 0;
  size_t open = kNoOffset;   // a call's '('
  size_t close = kNoOffset;  // a call's ')'
  std::vector<size_t> args;
};

// The query as its text means it: items[0] is the whole query. Not `ok` where the parentheses
// do not match or a call has text after its ')'.
struct meant {
  std::vector<item> items;
  bool ok = false;
};

// Reads `t` with its parentheses matched and, with `quotes`, quotes protecting what they hold.
meant read_meant(std::string_view t, bool quotes);

// Quotes protect only where they pair up; an odd one makes every quote an ordinary character.
bool quotes_pair(std::string_view t);

// A call of an operator or a condition word, and how many operands it takes.
struct call_at {
  size_t index = 0;   // the item
  std::string meant;  // the word meant where the one written is none (see meant_operator)
  bool is_condition = false;
  operator_kind op = operator_kind::rename;
  condition_kind kind = condition_kind::unknown;
  size_t least = 0;
  size_t most = 0;
  int depth = 1;
};

// Every call of an operator or condition word in `m`, outermost first. With `misfits`, also
// counts the items that do not fit where they stand: a call where a name or literal goes, a
// name where a condition goes, a call of a word that is none.
std::vector<call_at> calls_of(const meant& m, std::string_view t, size_t* misfits = nullptr);

// How far the operand counts of `m` are from what the calls take.
size_t violations(const meant& m, const std::vector<call_at>& calls);

// True when relalg's cuts take call `c` (whose count of operands is right) apart where its text
// means, its word read as `c.meant` where that is set.
bool cut_as_meant(const meant& m, std::string_view t, const call_at& c);

// The first ',', '(' or ')' inside a text literal in [from, to) of `t`, or kNoOffset; none
// where quotes do not pair up.
size_t cutting_in_literal(std::string_view t, size_t from, size_t to, bool quotes);

// The word of call `index` of `m`, and the text of an item.
std::string_view word_of(const meant& m, std::string_view t, size_t index);
std::string_view text_of(std::string_view t, const item& it);

// Where a ')' is taken out (`removed`) and where one is put in (`put`, an offset in the text
// with the ')' taken out), or kNoOffset for either.
struct repair {
  size_t removed = kNoOffset;
  size_t put = kNoOffset;
};

std::string repaired(std::string_view t, const repair& r);

// The one repair of `t` (taking a ')' out, putting one in, or both: a ')' moved) after which it
// reads with matched parentheses and the fewest operand counts off, at most `most_off`; none
// where two repairs that read differently do as well, or the query is too long to search.
std::optional<repair> best_repair(std::string_view t, bool remove, bool put, bool quotes,
                                  size_t most_off);

// The depth of the parentheses that relalg sees, and the first ')' that closes nothing or the
// last '(' never closed.
struct paren_count {
  size_t unmatched_close = kNoOffset;
  size_t unclosed_open = kNoOffset;
  size_t missing = 0;
  size_t extra = 0;
};

paren_count count_parentheses(std::string_view t, bool quotes);

// The words of the language, in table order.
std::vector<std::string_view> operator_words();
std::vector<std::string_view> condition_words();

// The operator or condition word that `word`, which is none, most likely means: the same word in
// another case, or for a condition the one other notations write as `word` ("NE"); "" where no
// one word stands out.
std::string meant_operator(std::string_view word);
std::string meant_condition_word(std::string_view word);

// What relalg makes of a query, as one text: two queries with the same reading evaluate alike
// over any relations (literals are compared as relalg reads them).
std::string reading_of(std::string_view query);

}  // namespace relalg
