// The catalogue: the relations loaded from the input, shared by the reader, which fills it, and
// the evaluator, which reads it.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "relation.h"

namespace relalg {

// The loaded relations in input order. They are never changed once loaded; the evaluator lends
// them to operations to read in place and copies one where a result must own it. Only the one
// evaluation of a run, after the catalogue has been printed, may take a relation out at its last
// lookup, leaving a null entry.
extern std::vector<std::unique_ptr<relation>> r;

// The position in `r` of the first catalogue relation named `name`, or -1 when none is. Entries
// that a query's last lookup has taken over (null) are passed by.
std::ptrdiff_t find_relation_index(std::string_view name);

// The first catalogue relation named `name`, or nullptr when none is.
const relation* find_relation(std::string_view name);

// Empties the catalogue when made and again when it ends, so that an in-process run (a test, a
// fuzz input) neither sees nor leaves relations of another.
class catalogue_scope {
 public:
  catalogue_scope() { r.clear(); }
  ~catalogue_scope() { r.clear(); }
  catalogue_scope(const catalogue_scope&) = delete;
  catalogue_scope& operator=(const catalogue_scope&) = delete;
};

}  // namespace relalg
