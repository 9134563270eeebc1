#include "condition.h"

#include <string>

#include "common.h"
#include "syntax.h"

namespace relalg {

namespace {

// In the order of kComparisonWords.
enum class comparison { eq, neq, lt, lte, gt, gte };

bool comparison_word(std::string_view w, comparison& out) {
  for (size_t i = 0; i < kComparisonWords.size(); ++i) {
    if (kComparisonWords[i] == w) {
      out = static_cast<comparison>(i);
      return true;
    }
  }
  return false;
}

bool holds(comparison op, int c) {
  switch (op) {
    case comparison::eq:
      return c == 0;
    case comparison::neq:
      return c != 0;
    case comparison::lt:
      return c < 0;
    case comparison::lte:
      return c <= 0;
    case comparison::gt:
      return c > 0;
    case comparison::gte:
      return c >= 0;
  }
  return true;
}

// The record's value at an attribute operand's position, if the record has one of that kind.
const _type* value_at(const record& rec, std::ptrdiff_t index, int32_t kind) {
  const auto i = static_cast<size_t>(index);
  if (i >= rec.size() || rec[i]->kind != kind) return nullptr;
  return rec[i];
}

// A character literal loses its first and last character, whatever they are.
std::string_view char_literal(std::string_view text) {
  return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view();
}

// Compares the two operands of a comparison; false when a value is missing from the record.
bool compare_operands(const record& rec, std::string_view left, std::string_view right,
                      const std::vector<attrib*>& schema, std::ptrdiff_t li, std::ptrdiff_t ri,
                      int& out) {
  const bool is_char = li >= 0 ? schema[li]->is_char : schema[ri]->is_char;
  const int32_t kind = is_char ? kStrKind : kIntKind;
  const _type* lv = li >= 0 ? value_at(rec, li, kind) : nullptr;
  const _type* rv = ri >= 0 ? value_at(rec, ri, kind) : nullptr;
  if ((li >= 0 && lv == nullptr) || (ri >= 0 && rv == nullptr)) return false;
  if (is_char) {
    const std::string_view x = lv ? std::string_view(as_str(*lv).value) : char_literal(left);
    const std::string_view y = rv ? std::string_view(as_str(*rv).value) : char_literal(right);
    const int c = x.compare(y);
    out = c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    const int32_t x = lv ? as_int(*lv).value : parse_int(left);
    const int32_t y = rv ? as_int(*rv).value : parse_int(right);
    out = x < y ? -1 : (x > y ? 1 : 0);
  }
  return true;
}

int g_depth = 0;  // how deep the current walk is nested

}  // namespace

bool suits(const record& rec, std::string_view condition, const std::vector<attrib*>* schema) {
  const nesting level(g_depth);
  if (level.depth() > kMaxConditionDepth) {
    diag("condition nested too deeply");
    return true;
  }
  const outer_form f = take_outer_form(condition);
  if (f.word == "NOT") return !suits(rec, f.args, schema);

  const operand_split ops = split_operands(f.args);
  const bool is_and = f.word == "AND";
  if (is_and || f.word == "OR") {
    if (ops.has_comma) {
      return is_and ? suits(rec, ops.left, schema) && suits(rec, ops.right, schema)
                    : suits(rec, ops.left, schema) || suits(rec, ops.right, schema);
    }
    // No comma: both parts are the same condition. The second evaluation, when there is one,
    // would give the same outcome and the same messages; nesting such words would otherwise
    // double the work per level.
    held_diagnostics held;
    const bool outcome = suits(rec, ops.left, schema);
    const std::string messages = held.release();
    write_diagnostics(messages);
    if (outcome == is_and) write_diagnostics(messages);
    return outcome;
  }

  comparison op;
  if (!comparison_word(f.word, op)) {
    diag("wrong expr in selection");
    return true;
  }

  // The last entry of a name wins.
  std::ptrdiff_t li = -1, ri = -1;
  for (size_t i = 0; i < schema->size(); ++i) {
    const std::string& name = (*schema)[i]->name;
    if (name == ops.left) li = static_cast<std::ptrdiff_t>(i);
    if (name == ops.right) ri = static_cast<std::ptrdiff_t>(i);
  }
  if (li < 0 && ri < 0) return true;
  if (li >= 0 && ri >= 0 && (*schema)[li]->is_char != (*schema)[ri]->is_char) {
    diag("type mismatch in selection at param " + std::to_string(li) + ", " + std::to_string(ri));
    return true;
  }
  int c = 0;
  if (!compare_operands(rec, ops.left, ops.right, *schema, li, ri, c)) return true;
  return holds(op, c);
}

}  // namespace relalg
