// relalg-check on selection conditions: each condition word and its operands, taken apart with
// the condition description, against the schema of the relation selected from.
#pragma once

#include "check_shape.h"
#include "check_text.h"
#include "syntax.h"

namespace relalg {

class condition_checker {
 public:
  // Findings go to `line`, which must outlive this.
  explicit condition_checker(query_line& line) : line_(line) {}

  // Checks a selection's condition, a piece of the query, against the schema `s` of the relation
  // it selects from (the operands only where `s` is known).
  void check(const piece& condition, const shape& s) { walk(condition, s, 1); }

 private:
  void walk(const piece& text, const shape& s, int depth);
  void unknown_word(const condition_call& c);
  void comparison_operands(const condition_call& c, const shape& s);
  void two_attributes(const condition_call& c, std::ptrdiff_t li, std::ptrdiff_t ri,
                      const shape& s);
  void no_attribute(const condition_call& c, const shape& s);
  void attribute_and_literal(const piece& attribute, const piece& literal, bool is_char,
                             const shape& s);

  query_line& line_;
  bool deep_reported_ = false;  // the depth limit is reported once per query
};

}  // namespace relalg
