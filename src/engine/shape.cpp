/*
 * Works out the name and attribute list that each step of a query gives, without touching records.
 * shape_of starts from a real relation; the operator functions then build a new shape from their
 * operands' shapes by value, so the operands stay as they were. An unknown operand gives an
 * unknown result, so one mistake carries upwards through the steps built on it.
 */
#include "shape.h"

namespace relalg {

shape shape_of(const relation& rel) {
  shape s;
  s.known = true;
  s.name = rel.rname;
  s.attributes.reserve(rel.schema->size());
  for (const attrib* a : *rel.schema)
    s.attributes.push_back({a->name, a->is_char});
  return s;
}

std::string result_name(operator_kind op, std::string_view left, std::string_view right) {
  switch (op) {
    case operator_kind::rename:
      return std::string(right);
    case operator_kind::project:
      return "projection of " + std::string(left);
    case operator_kind::product:
      return "product of " + std::string(left) + " and " + std::string(right);
    case operator_kind::select:
    case operator_kind::unionn:
    case operator_kind::minuss:
      break;
  }
  return std::string(left);
}

// Names play no part. Nor does `known`: two default shapes have empty lists and compare equal, so
// a caller that cares has to test `known` itself.
bool same_kinds(const shape& a, const shape& b) {
  if (a.attributes.size() != b.attributes.size()) return false;
  for (size_t i = 0; i < a.attributes.size(); ++i) {
    if (a.attributes[i].is_char != b.attributes[i].is_char) return false;
  }
  return true;
}

shape rename_shape(const shape& a, std::string_view new_name,
                   const std::vector<std::string_view>& names) {
  if (!a.known) return {};
  shape s = a;
  s.name = result_name(operator_kind::rename, a.name, new_name);
  // The shorter list ends the renaming: attributes A, B, C with names X, Y become X, Y, C, and
  // surplus names are dropped.
  for (size_t i = 0; i < s.attributes.size() && i < names.size(); ++i)
    s.attributes[i].name = names[i];
  return s;
}

shape project_shape(const shape& a, const std::vector<std::string_view>& names) {
  if (!a.known) return {};
  shape s;
  s.known = true;
  s.name = result_name(operator_kind::project, a.name);
  for (std::string_view n : names) {
    // The result follows the order of `names`: from attributes A, B the names B, C, B give B, B.
    const std::ptrdiff_t at = projected_attribute(
        a.attributes.size(), [&](size_t i) -> std::string_view { return a.attributes[i].name; }, n);
    if (at >= 0) s.attributes.push_back(a.attributes[static_cast<size_t>(at)]);
  }
  return s;
}

shape product_shape(const shape& a, const shape& b) {
  if (!a.known || !b.known) return {};
  shape s;
  s.known = true;
  s.name = result_name(operator_kind::product, a.name, b.name);
  s.attributes = a.attributes;
  // Equal names from both sides are kept, so a later projection by such a name finds the left
  // operand's attribute.
  s.attributes.insert(s.attributes.end(), b.attributes.begin(), b.attributes.end());
  return s;
}

shape kept_shape(const shape& a) {
  return a;
}

}  // namespace relalg
