/*
 * Keeps the relations in one owning list; lookup by name returns the first match.
 */
#include "catalogue.h"

namespace relalg {

std::vector<std::unique_ptr<relation>> r;

const relation* find_relation(std::string_view name) {
  for (const auto& rel : r) {
    if (rel->rname == name) return rel.get();
  }
  return nullptr;
}

}  // namespace relalg
