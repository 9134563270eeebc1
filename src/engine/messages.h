// relalg's own diagnostic texts, each written once: the evaluator and the driver write them, and
// the companions quote them from here when they say what relalg will write. Each is one line,
// without its line end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace relalg::messages {

inline constexpr std::string_view kWrongParameters = "wrong number of parameters";
inline constexpr std::string_view kOutOfMemory = "out of memory";
inline constexpr std::string_view kDebugPlease = "debug please";
inline constexpr std::string_view kQueryTooDeep = "query nested too deeply";
inline constexpr std::string_view kConditionTooDeep = "condition nested too deeply";
inline constexpr std::string_view kWrongExpr = "wrong expr in selection";

// "relation named >>NAME<< not found".
std::string relation_not_found(std::string_view name);

// "type mismatch in selection at param L, R", with the attributes' positions from 0.
std::string type_mismatch(size_t left, size_t right);

}  // namespace relalg::messages
