// The catalogue: the relations loaded from one input, filled by the reader and read by the
// evaluator. Each run (a program's, a test's, a fuzz input's) has its own; nothing is shared.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "relation.h"

namespace relalg {

// The loaded relations in input order. They are never changed once loaded; the evaluator lends
// them to operations to read in place and copies one where a result must own it. Only an
// evaluation allowed to move relations (a run's, after the catalogue has been printed) may take
// a relation out at its last lookup, leaving a null entry.
struct catalogue {
  std::vector<std::unique_ptr<relation>> relations;

  // The position of the first relation named `name`, or -1 when none is. Entries that a query's
  // last lookup has taken over (null) are passed by.
  std::ptrdiff_t find_index(std::string_view name) const;
  // The first relation named `name`, or nullptr when none is.
  const relation* find(std::string_view name) const;
};

}  // namespace relalg
