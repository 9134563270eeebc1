// What a query's steps look like without their records: each operator's rule for its result's
// name and attributes, written once here for the evaluator and every walker that predicts a
// result (relalg-check, relalg-sql), so that what they predict is what relalg gives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "relation.h"
#include "syntax.h"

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

// The shape of a loaded or computed relation (always known).
shape shape_of(const relation& rel);

// The name an operator gives its result: the left operand's for select, union and minus; the new
// name for rename (`right` is that name); "projection of L"; "product of L and R".
std::string result_name(operator_kind op, std::string_view left, std::string_view right = {});

// The attribute that a projection takes for `name` among `n` attributes, whose names
// `name_at(i)` gives: the first one of that name, so a repeated name is taken twice from the
// same attribute. -1 where none has that name (the projection leaves it out). A comparison
// takes the last one instead (compared_attribute, condition.h).
template <typename NameAt>
std::ptrdiff_t projected_attribute(size_t n, NameAt&& name_at, std::string_view name) {
  for (size_t i = 0; i < n; ++i) {
    if (name_at(i) == name) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// True when union and minus meet operands whose attributes agree in number and, position by
// position, in kind: only then is the result a set of records of one schema.
bool same_kinds(const shape& a, const shape& b);

// The result of each operator from its operands' shapes; unknown when an operand is.
shape rename_shape(const shape& a, std::string_view new_name,
                   const std::vector<std::string_view>& names);
shape project_shape(const shape& a, const std::vector<std::string_view>& names);
shape product_shape(const shape& a, const shape& b);
// select, union and minus: the left operand's name and attributes.
shape kept_shape(const shape& a);

}  // namespace relalg
