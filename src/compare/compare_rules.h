// The rules a counterexample and a generated database keep, so that a student never reads one as
// broken data: keys (an attribute whose values are unique in its relation) and inclusions (every
// value of an attribute appears in a key of another relation: a visit names a patient who is
// there). Both are taken from the data; more inclusions can be declared by
// "constraint Visits(pid) in Patients(pid)" lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "compare_search.h"
#include "compare_trace.h"

namespace relalg {

// One "constraint FROM(a, ...) in TO(b, ...)" line as written: the relations and attributes by
// name, not yet found in any input.
struct declared_constraint {
  std::string from;
  std::vector<std::string> from_attributes;
  std::string to;
  std::vector<std::string> to_attributes;
};

// Reads one constraint line ("constraint Visits(pid) in Patients(pid)", blanks where one likes).
// False, with `error` saying what is wrong with it, for anything else.
bool parse_constraint_line(std::string_view line, declared_constraint& out, std::string& error);

// Every value tuple of block `from` at `from_at` appears in block `to` at `to_at` (catalogue
// positions of the frame's blocks; attribute positions).
struct inclusion {
  size_t from = 0;
  std::vector<size_t> from_at;
  size_t to = 0;
  std::vector<size_t> to_at;
};

// An attribute unique in its relation on the data.
struct key_attribute {
  size_t block = 0;
  size_t at = 0;
};

struct data_rules {
  std::vector<inclusion> inclusions;
  std::vector<key_attribute> keys;
};

// The keys (unique over at least two records) and the inclusions into them between two blocks of
// `frame` that hold on the whole data (from an attribute of the key's name, or of another name
// whose distinct values are at least half the key's) and lead from no relation back to itself,
// and the declared constraints between the frame's blocks.
// False, with `error` naming it, when a declared constraint names a relation of the frame but an
// attribute it lacks, or lists another number of attributes on each side.
bool rules_of(const search_frame& frame, const catalogue& cat,
              const std::vector<declared_constraint>& declared, data_rules& rules,
              std::string& error);

// Adds to `found` the catalogue records its records need under the inclusions, and those they
// need, until none is missing (a value the data lacks needs nothing).
void add_needed(const catalogue& cat, const data_rules& rules, std::vector<traced_record>& found);

// For each of `records`, the positions in `records` of the records it needs, one per inclusion
// from its block whose values some record there has (the first such).
std::vector<std::vector<size_t>> needed_records(const data_rules& rules,
                                                const std::vector<candidate>& records);

}  // namespace relalg
