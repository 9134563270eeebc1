#include "catalogue.h"

namespace relalg {

std::vector<std::unique_ptr<relation>> r;

std::ptrdiff_t find_relation_index(std::string_view name) {
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] != nullptr && r[i]->rname == name) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

const relation* find_relation(std::string_view name) {
  const std::ptrdiff_t i = find_relation_index(name);
  return i < 0 ? nullptr : r[static_cast<size_t>(i)].get();
}

}  // namespace relalg
