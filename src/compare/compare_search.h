// The counterexample search: parts of the data written as relalg input texts, both queries
// evaluated on each with relalg's reader and evaluator, and the fewest records kept on which
// they still differ. Every part tried is the text that would be written, so what the search
// finds is what relalg reads back from the file.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "compare_result.h"
#include "relation.h"

namespace relalg {

// The exact search tries every part of the candidates by size, smallest first, as long as the
// parts of the sizes still to try are at most this many evaluations in all; past it, the part
// left by dropping records one by one is kept and called "a small counterexample".
inline constexpr size_t kExactSearchEvaluations = 20000;

// One record of a counterexample: its data line, each value as the line writes it, and the block
// (its catalogue position in the whole input) it belongs to.
struct candidate {
  size_t block = 0;
  std::string line;
  std::vector<std::string> fields;
};

// The candidate for `rec` of block `block`.
candidate candidate_of(size_t block, const record& rec);

// The relation blocks a counterexample holds (those that either query names, in input order)
// and the two queries (spaces removed); the first query's line is written as it was.
struct search_frame {
  std::string query_line;
  std::string first_query;
  std::string second_query;
  std::vector<size_t> blocks;        // catalogue positions, ascending
  std::vector<std::string> headers;  // each block's header line as in the input
  bool names = false;
  // Set where the two differ on the whole data: a part then counts as differing only when it
  // keeps a record of that difference on the same side (a record only the first query gives
  // on the data is one only it gives on the part), so the part shows the data's own mistake.
  bool own_difference = false;
  std::set<std::string> data_only_first;  // data lines, as printed_records gives them
  std::set<std::string> data_only_second;
};

// A relalg input file: the query line, then each block with the given records, in order.
// REQUIRES: `records` ordered by block.
std::string input_text(const search_frame& frame, const std::vector<candidate>& records);

// The relations of `input`, a whole relalg input text (its line 1 is not read).
catalogue load_catalogue(std::string_view input);

// Evaluates `query` (spaces removed) over `cat`, counting relalg's messages.
side_result evaluate_side(const catalogue& cat, std::string_view query);

// Both queries on the input text that `records` make: whether they differ (with the frame's own
// difference, where set), and the results.
struct tried {
  bool differ = false;
  side_result first;
  side_result second;
};
tried try_part(const search_frame& frame, const std::vector<candidate>& records);

struct search_result {
  bool found = false;  // some part of the candidates (all of them, at most) differs
  bool exact = false;  // every smaller part was tried
  std::vector<candidate> kept;
};

// The fewest of `candidates` (ordered by block) on which the two queries differ, among the parts
// that keep, with each record, the records it needs (`needs[i]`: positions in `candidates`):
// drops records (and what needs them) while they still differ until none can be dropped, then
// tries every smaller such part by size while kExactSearchEvaluations allows.
// REQUIRES: needs.size() == candidates.size().
search_result smallest_part(const search_frame& frame, const std::vector<candidate>& candidates,
                            const std::vector<std::vector<size_t>>& needs);

// The data line relalg prints for `rec`, which its reader reads back as the same record.
std::string data_line(const record& rec);

// The records of `rel` as relalg prints them, one text per record, in record order.
std::vector<std::string> printed_records(const relation& rel);

}  // namespace relalg
