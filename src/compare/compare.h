// relalg-compare's comparison: two queries evaluated over one input's relations with relalg's own
// reader and evaluator, their results compared, and, where they differ, the smallest part of the
// data on which they still differ (a counterexample), written as a relalg input file.
//
// Everything here runs in process, each evaluation over a catalogue of its own. relalg's
// messages during the evaluations are kept and shown in the report, never written.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compare_result.h"
#include "compare_rules.h"
#include "relation.h"

namespace relalg {

struct compare_options {
  bool names = false;    // attribute and relation names count too
  size_t generated = 0;  // small databases to try where the two agree on the data (at most
                         // kMaxGenerated are tried)
  // Inclusions a counterexample and a generated database keep beside those the data shows
  // (see parse_constraint_line).
  std::vector<declared_constraint> constraints;
};

// Where two queries part: a relalg input file (the first query on line 1) holding the fewest
// records found on which their results still differ, and both results on it (each side's
// result and message count, `side_result` of compare_result.h).
// It keeps, with each record, the records the data's keys and inclusions say it needs.
struct counterexample {
  std::string input;
  size_t records = 0;
  bool smallest = false;   // the search was exact: no smaller part of the candidates differs
  bool generated = false;  // built from the queries' schemas and literals, not taken from the data
  side_result first;
  side_result second;
  // A record that differs on it as on the whole data, on the same side (on a generated
  // database: a record only one side gives): its data line, and whether only the second query
  // gives it.
  std::string own_record;
  bool own_second = false;
};

// Why two queries cannot be compared on the data: a relation one of them names that the data
// does not hold (`second`: the reference's query names it), or a declared constraint that does
// not fit the data.
struct compare_problem {
  bool second = false;
  std::string missing_relation;
  std::string constraint_error;
};

struct compare_outcome {
  // Set when the two cannot be compared: a relation missing, or relalg writing a message on
  // either query over the data (the sides' message_lines). `same` is false then.
  bool cannot_compare = false;
  std::vector<compare_problem> problems;
  bool same = true;
  side_result first;   // INPUT's query on INPUT's relations
  side_result second;  // REFERENCE's query on the same relations
  result_difference difference;
  // The two give the same records with the attributes in another order (no counterexample).
  bool reordered = false;
  // Set when the two differ on the data, or on a generated database (then `difference` is that
  // of the generated database). Absent only when no part of the data could be written such that
  // relalg reads it back with the difference (the whole input still shows it).
  std::unique_ptr<counterexample> example;
  size_t generated_tried = 0;
};

// Compares INPUT's query (its line 1) with `reference_query` over INPUT's relations.
compare_outcome compare(std::string_view input, std::string_view reference_query,
                        const compare_options& options);

// The report relalg-compare prints: "cannot compare" and why, "same result", or the difference
// and the counterexample. `input_name` and `reference_name` name the two sides and `data_name`
// the file the relations come from (empty: "the data"); at most `shown` records of each side
// are listed.
std::string format_comparison(const compare_outcome& c, std::string_view input_name,
                              std::string_view reference_name, size_t shown = 5,
                              std::string_view data_name = {});

}  // namespace relalg
