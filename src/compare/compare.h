// relalg-compare's comparison: two queries evaluated over one input's relations with relalg's own
// reader and evaluator, their results compared, and, where they differ, the smallest part of the
// data on which they still differ (a counterexample), written as a relalg input file.
//
// Everything here runs in process, each evaluation over a catalogue of its own. relalg's
// messages during the evaluations are counted, never written.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compare_result.h"
#include "relation.h"

namespace relalg {

struct compare_options {
  bool names = false;    // attribute and relation names count too
  size_t generated = 0;  // small databases to try where the two agree on the data
};

// One query's result on one database and how many messages relalg wrote while evaluating it.
// Where two queries part: a relalg input file (the first query on line 1) holding the fewest
// records found on which their results still differ, and both results on it.
struct counterexample {
  std::string input;
  size_t records = 0;
  bool smallest = false;   // the search was exact: no smaller part of the candidates differs
  bool generated = false;  // built from the queries' schemas and literals, not taken from the data
  side_result first;
  side_result second;
};

struct compare_outcome {
  bool same = true;
  side_result first;   // INPUT's query on INPUT's relations
  side_result second;  // REFERENCE's query on the same relations
  result_difference difference;
  // Set when the two differ on the data, or on a generated database (then `difference` is that
  // of the generated database). Absent only when no part of the data could be written such that
  // relalg reads it back with the difference (the whole input still shows it).
  std::unique_ptr<counterexample> example;
  size_t generated_tried = 0;
};

// Compares INPUT's query (its line 1) with `reference_query` over INPUT's relations.
compare_outcome compare(std::string_view input, std::string_view reference_query,
                        const compare_options& options);

// The report relalg-compare prints: "same result" or the difference and the counterexample.
// `input_name` and `reference_name` name the two sides; at most `shown` records of each side
// are listed.
std::string format_comparison(const compare_outcome& c, std::string_view input_name,
                              std::string_view reference_name, size_t shown = 5);

}  // namespace relalg
