// Hints: the smallest change to a student's own query that makes it give the reference's result,
// found by a bounded search over edits of the student's parse tree, and said in three levels a
// student can stop at (where to look, what is wrong there, the fix).
//
// A hint is honest: it is given only when the changed query agrees with the reference on the
// data, on the comparison's counterexample and on every generated database tried. The edits take
// the student's own pieces first; the reference's literals and conditions come after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compare.h"
#include "syntax.h"

namespace relalg {

// The most candidate queries one hint search evaluates on the data (single edits, then pairs of
// them): at course size, tens of records and up to 30 calls, this is well under two seconds.
inline constexpr size_t kHintEvaluations = 10000;
// On larger data fewer: at most this many records read in all (the data's records times the
// evaluations), so that a hint on a hundred thousand records costs seconds too, not hours.
inline constexpr size_t kHintRecordReads = 4000000;
// The most calls a query searched for a hint holds, the student's and the reference's: course
// queries have up to 30; a longer one gets "no small change found" without a search.
inline constexpr size_t kHintCalls = 100;
// The most single edits one query yields; the rest are never tried.
inline constexpr size_t kHintEdits = 2000;
// The most candidates that agree on the data and are then tried on generated databases, each
// such check a whole comparison; on large data, where kHintRecordReads leaves fewer than 10,000
// evaluations, one for each 250 of them, and at least 2.
inline constexpr size_t kHintVerifications = 40;
// The least number of generated databases a hint is checked on, whatever --generated says: a
// hint checked on the data alone could be right by chance.
inline constexpr size_t kHintGenerated = 300;

enum class edit_kind : uint8_t {
  comparison_word,     // GT for GTE and the like
  connective,          // AND for OR, OR for AND
  negation_added,      // NOT around a condition
  negation_removed,    // a NOT dropped
  attribute_replaced,  // a comparison operand: another attribute of the selection's operand
  literal_replaced,    // a comparison operand: one of the reference's literals of its kind
  condition_added,     // a condition joined by AND with one of the reference's conditions
  condition_dropped,   // one side of AND or OR kept, the other dropped
  set_operator,        // union for minus, minus for union
  minus_swapped,       // the two operands of a minus the other way round
  projected_added,     // one more attribute in a projection's list
  projected_dropped,   // one attribute fewer
  projected_replaced,  // another attribute in its place
};

// One change of the student's query: the text `with` in place of the query's bytes [at, at +
// size) (the query as relalg evaluates it, spaces removed). `old_text` and `with` are written
// as the student's line writes them, spaces kept.
struct query_edit {
  edit_kind kind = edit_kind::comparison_word;
  size_t at = 0;
  size_t size = 0;
  std::string old_text;
  std::string with;
  // The piece the where-line names, which holds the change: the comparison whose word or
  // operand changes, the condition a NOT, a comparison or AND/OR changes, the union or minus,
  // the projection's list of names. Query bytes [place_at, place_at + place_size).
  size_t place_at = 0;
  size_t place_size = 0;
  size_t column = 0;  // 1-based column of line 1 where that piece starts
  // For a comparison word: the word there and the word meant.
  comparison from = comparison::eq;
  comparison to = comparison::eq;
  // For a union or minus: the operator there.
  operator_kind op = operator_kind::unionn;
  bool from_reference = false;  // `with` holds a piece of the reference's text
};

struct query_hint {
  bool searched = false;  // the two differ, so a hint was looked for
  bool found = false;
  std::vector<query_edit> edits;  // one or two, in the order they stand in the query
  std::string where;              // "look at the condition of the selection at 1:31"
  std::string what;               // "a comparison there should also hold for equal values"
  std::string fix;                // "write GTE(fee, 80) for GT(fee, 80)"
  std::string fixed_input;        // INPUT with line 1 changed, its relations as they were
  size_t evaluations = 0;         // candidate queries evaluated on the data
};

// The hint for INPUT's query against `reference_query` (a line as REFERENCE's line 1 holds it),
// where `outcome` is compare(input, reference_query, options). Nothing is searched where the two
// are the same or cannot be compared. Writes nothing.
query_hint hint_for(std::string_view input, std::string_view reference_query,
                    const compare_options& options, const compare_outcome& outcome);

// How much of a hint to show, each level including the ones before it.
enum class hint_level : uint8_t { none, where, what, fix };

// The hint's lines for the report, up to `most`: "hint: where: ...", "hint: what: ...", "hint:
// fix: ..." or "hint: no small change found"; empty where nothing was searched.
std::string format_hint(const query_hint& h, hint_level most = hint_level::fix);

}  // namespace relalg
