/*
 * Looks relations up by name in a linear scan, with find() resting on find_index().
 */
#include "catalogue.h"

namespace relalg {

std::ptrdiff_t catalogue::find_index(std::string_view name) const {
  for (size_t i = 0; i < relations.size(); ++i) {
    if (relations[i] != nullptr && relations[i]->rname == name) {
      return static_cast<std::ptrdiff_t>(i);
    }
  }
  return -1;
}

const relation* catalogue::find(std::string_view name) const {
  const std::ptrdiff_t i = find_index(name);
  // The sign is tested before the cast, which would turn -1 into a huge index.
  return i < 0 ? nullptr : relations[static_cast<size_t>(i)].get();
}

}  // namespace relalg
