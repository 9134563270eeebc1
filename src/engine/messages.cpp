/*
 * Builds the diagnostic texts that carry values known only at run time, a relation's name or two
 * attribute positions.
 */
#include "messages.h"

namespace relalg::messages {

std::string relation_not_found(std::string_view name) {
  std::string out = "relation named >>";
  out += name;
  out += "<< not found";
  return out;
}

std::string type_mismatch(size_t left, size_t right) {
  return "type mismatch in selection at param " + std::to_string(left) + ", " +
         std::to_string(right);
}

}  // namespace relalg::messages
