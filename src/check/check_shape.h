// How relalg-check's findings name a relation's shape (its name and schema as the reader loads
// it or a query builds it, see shape.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shape.h"

namespace relalg {

// Views of the attribute names, for typo suggestions; valid while `s` is unchanged.
std::vector<std::string_view> attribute_names(const shape& s);

// " in 'R' (a, b)", then a suggestion of the attribute nearest to `name`, if one is close.
std::string in_shape(std::string_view name, const shape& s);

// For a name holding ".": what to do instead of the qualified name people try; else "".
std::string qualified_note(std::string_view name);

}  // namespace relalg
