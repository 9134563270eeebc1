// relalg-check's picture of a relation: its name and schema as the reader loads it or a query
// builds it, without records; and how findings name it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace relalg {

struct shape_attrib {
  std::string name;
  bool is_char = false;
  // Its type already has a finding: its values follow from that cause and are not checked.
  bool type_named = false;
};

// A relation's name and schema as a query builds it. Not `known` where an earlier mistake (an
// unknown name, a word that is no operator) leaves only the empty relation.
struct shape {
  bool known = false;
  std::string name;
  std::vector<shape_attrib> attributes;
};

// "'R' (a, b)": the quoted name and the attribute names.
std::string names_of(const shape& s);
// "'R' (int, char)": the quoted name and the attribute kinds.
std::string kinds_of(const shape& s);
// Views of the attribute names, for typo suggestions; valid while `s` is unchanged.
std::vector<std::string_view> attribute_names(const shape& s);

// " in 'R' (a, b)", then a suggestion of the attribute nearest to `name`, if one is close.
std::string in_shape(std::string_view name, const shape& s);

// For a name holding ".": what to do instead of the qualified name people try; else "".
std::string qualified_note(std::string_view name);

}  // namespace relalg
