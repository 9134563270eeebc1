// The condition evaluator behind selection: a prefix language of EQ, NEQ, LT, LTE, GT, GTE
// comparisons combined by AND, OR and NOT.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "relation.h"
#include "syntax.h"

namespace relalg {

// True when two values in the order `order` (negative: the left one first, zero: equal,
// positive: the right one first) satisfy `op`.
inline bool holds(comparison op, int order) {
  switch (op) {
    case comparison::eq:
      return order == 0;
    case comparison::neq:
      return order != 0;
    case comparison::lt:
      return order < 0;
    case comparison::lte:
      return order <= 0;
    case comparison::gt:
      return order > 0;
    case comparison::gte:
      return order >= 0;
  }
  return true;
}

// The attribute that a comparison operand names among `n` attributes, whose names `name_at(i)`
// gives: the last one of that name, since a later attribute of a repeated name is the one
// compared. -1 where none has that name (the operand is a literal).
template <typename NameAt>
std::ptrdiff_t compared_attribute(size_t n, NameAt&& name_at, std::string_view operand) {
  for (size_t i = n; i-- > 0;) {
    if (name_at(i) == operand) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// True when `rec` satisfies `condition` under `schema`. Writes "wrong expr in selection" for an
// unknown word and "type mismatch in selection at param L, R" for attributes of different kinds
// to `d`, and holds in both cases; two literals hold silently, and so does an attribute whose
// value the record lacks or holds as the other kind.
bool suits(const record& rec, std::string_view condition, const std::vector<attrib*>* schema,
           diagnostics& d);

// A condition taken apart once for one schema, then asked about record after record. Each
// answer, and each message written on the way, is exactly what suits() gives for that record.
class compiled_condition {
 public:
  // Writes its messages to `d`, which must outlive it.
  compiled_condition(std::string_view condition, const std::vector<attrib*>& schema,
                     diagnostics& d);
  ~compiled_condition();
  compiled_condition(const compiled_condition&) = delete;
  compiled_condition& operator=(const compiled_condition&) = delete;

  bool holds(const record& rec) const;

  struct node;  // defined where conditions are taken apart

 private:
  std::unique_ptr<node> root_;
  diagnostics& diags_;
};

}  // namespace relalg
