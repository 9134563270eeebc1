// Small databases built from two queries' schemas and literals, for where the two agree on the
// data: each literal and its neighbours, values of the data, equal and unequal values across
// attributes of one kind, empty relations.
#pragma once

#include <cstddef>
#include <vector>

#include "catalogue.h"
#include "compare_search.h"

namespace relalg {

// At most this many records per relation in a generated database: enough for a join of two
// records and a third that a condition keeps out, few enough to read at a glance.
inline constexpr size_t kGeneratedRecords = 3;

// Up to `count` databases for the blocks of `frame` (of `cat`, the whole input's relations), each
// as its records ordered by block. The first has every relation empty. The same frame and
// catalogue always give the same databases.
std::vector<std::vector<candidate>> generated_databases(const search_frame& frame,
                                                        const catalogue& cat, size_t count);

}  // namespace relalg
