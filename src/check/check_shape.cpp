/*
 * Builds the wording that findings share about a relation's attributes: where a name was looked
 * for, what it may have meant, and a note on qualified names.
 */
#include "check_shape.h"

#include "finding.h"

namespace relalg {

std::vector<std::string_view> attribute_names(const shape& s) {
  std::vector<std::string_view> names;
  for (const shape_attrib& a : s.attributes)
    names.push_back(a.name);
  return names;
}

std::string in_shape(std::string_view name, const shape& s) {
  return " in " + names_of(s) + did_you_mean(name, attribute_names(s));
}

std::string qualified_note(std::string_view name) {
  // A dot anywhere in the name is enough.
  if (name.find('.') == std::string_view::npos) return {};
  return "; relalg has no qualified names (R.a): rename one relation's attributes apart, then "
         "compare the new names";
}

}  // namespace relalg
