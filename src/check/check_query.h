// relalg-check's view of the query line: what the evaluator will make of each call, name and
// condition, found by walking the query tree that the evaluator walks and deriving each
// sub-query's schema the way the operations build it. No record is looked at.
#pragma once

#include <string_view>
#include <vector>

#include "check_shape.h"
#include "finding.h"

namespace relalg {

// Checks the query line, line `number` of the file as it stands there without its line end,
// against the relations the reader loads, in input order. With `result`, also gives the shape
// the checker derives for the whole query (unknown where an earlier mistake leaves the empty
// relation).
void check_query(std::string_view line, const std::vector<shape>& relations, finding_list& out,
                 size_t number = 1, shape* result = nullptr);

}  // namespace relalg
