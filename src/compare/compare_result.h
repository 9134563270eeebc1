// What a comparison of two results finds: each side's result and message count, and the records
// only one side gives. Defined with the comparison (compare.cpp); the search and the trace use it
// without the comparison's own header.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "relation.h"

namespace relalg {

struct side_result {
  std::unique_ptr<relation> result;
  size_t messages = 0;
  std::string message_lines;  // what relalg wrote, each line ending in "\n"
};

// The records that only one side gives, as relalg prints them, in record order.
struct result_difference {
  bool schemas_differ = false;  // another number or kind of attributes (or names, with names)
  std::vector<std::string> only_first;
  std::vector<std::string> only_second;
};

// True when two results are the same as relalg prints their records: the same number and kinds
// of attributes and the same records; with `names`, also the same relation and attribute names.
bool same_result(const relation& a, const relation& b, bool names);

// The records only one of two results gives (see result_difference).
result_difference differ(const relation& a, const relation& b, bool names);

}  // namespace relalg
