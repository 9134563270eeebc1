// The condition evaluator behind selection: a prefix language of EQ, NEQ, LT, LTE, GT, GTE
// comparisons combined by AND, OR and NOT.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relation.h"
#include "syntax.h"

namespace relalg {

// True when `rec` satisfies `condition` under `schema`. Writes "wrong expr in selection" for an
// unknown word and "type mismatch in selection at param L, R" for attributes of different kinds,
// and holds in both cases; two literals hold silently, and so does an attribute whose value the
// record lacks or holds as the other kind.
bool suits(const record& rec, std::string_view condition, const std::vector<attrib*>* schema);

// A condition taken apart once for one schema, then asked about record after record. Each
// answer, and each message written on the way, is exactly what suits() gives for that record.
class compiled_condition {
 public:
  compiled_condition(std::string_view condition, const std::vector<attrib*>& schema);
  ~compiled_condition();
  compiled_condition(const compiled_condition&) = delete;
  compiled_condition& operator=(const compiled_condition&) = delete;

  bool holds(const record& rec) const;

  struct node;  // defined where conditions are taken apart

 private:
  std::unique_ptr<node> root_;
};

}  // namespace relalg
