// The provenance bound of the counterexample search: the catalogue records that can take part
// in giving a record of a query's result, or in keeping it out (the right operand of a minus).
// Only these can matter for whether that record differs between two queries.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "compare_search.h"
#include "relation.h"

namespace relalg {

// A projection's record can come from many records of its operand; the trace follows at most
// this many of them per record, and says that a bound cut it when there are more.
inline constexpr size_t kMaxPreimages = 16;

// A catalogue record: its block (catalogue position) and the record, borrowed from the catalogue.
struct traced_record {
  size_t block = 0;
  const record* rec = nullptr;
};

// Adds to `found` every record of `cat` that the evaluation of `query` (spaces removed) over it
// reads on the way to any of `targets`, whether or not the result holds it. Writes no message.
// False when kMaxPreimages cut the trace somewhere.
bool trace_records(const catalogue& cat, std::string_view query,
                   const std::vector<const record*>& targets, std::vector<traced_record>& found);

// The traced records as candidates: by block, then in record order, each once.
std::vector<candidate> candidates_of(std::vector<traced_record> found);

}  // namespace relalg
