// relalg-check's view of the query line: what the evaluator will make of each call, name and
// condition, found by walking the query with the evaluator's own syntax and deriving each
// sub-query's schema the way the operations build it. No record is looked at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "finding.h"

namespace relalg {

struct shape_attrib {
  std::string name;
  bool is_char = false;
};

// A relation's name and schema as a query builds it. Not `known` where an earlier mistake (an
// unknown name, a word that is no operator) leaves only the empty relation.
struct shape {
  bool known = false;
  std::string name;
  std::vector<shape_attrib> attributes;
};

// Checks the query line, as it stands in the file without its line end, against the relations
// the reader loads, in input order. Findings go on line 1.
void check_query(std::string_view line, const std::vector<shape>& relations, finding_list& out);

}  // namespace relalg
