/*
 * Cuts calls, operands and name lists out of query text by scanning for parentheses and commas,
 * accepting malformed text too.
 */
#include "syntax.h"

namespace relalg {

outer_form take_outer_form(std::string_view text) {
  outer_form f;
  const size_t p = text.find('(');
  if (p == std::string_view::npos) {
    f.word = text;
    // Even without a "(" the last character is dropped: "abc" gives the arguments "ab".
    f.args = text.substr(0, text.empty() ? 0 : text.size() - 1);
    return f;
  }
  f.has_paren = true;
  f.word = text.substr(0, p);
  // p + 1 <= size; the last character is dropped unless it is the "(" itself.
  f.args = text.size() - p >= 2 ? text.substr(p + 1, text.size() - p - 2) : std::string_view();
  return f;
}

std::ptrdiff_t findfirstcolonoutofpharses(std::string_view text) {
  std::ptrdiff_t depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // In "f(a,b),c" the comma at 3 is at depth 1, so the answer is 6.
    if (c == ',' && depth == 0) return static_cast<std::ptrdiff_t>(i);
    if (c == '(') ++depth;
    if (c == ')') --depth;
  }
  return -1;
}

operand_split split_operands(std::string_view text) {
  const std::ptrdiff_t c = findfirstcolonoutofpharses(text);
  if (c < 0) return {text, text, false};
  const auto at = static_cast<size_t>(c);
  return {text.substr(0, at), text.substr(at + 1), true};
}

std::vector<std::string> cut_name_list(std::string_view text, size_t from) {
  const std::vector<std::string_view> views = cut_names(text, from);
  return {views.begin(), views.end()};
}

std::vector<std::string_view> cut_names(std::string_view text, size_t from) {
  std::vector<std::string_view> names;
  size_t start = from;
  // The end of the text closes the list like a ")", so the last name is always added: "a,,b" gives
  // "a", "" and "b".
  for (size_t i = from;; ++i) {
    const bool end = i >= text.size() || text[i] == ')';
    if (end || text[i] == ',') {
      // substr throws when `start` is past the end, which a large `from` can cause.
      names.emplace_back(start < text.size() ? text.substr(start, i - start) : std::string_view());
      if (end) return names;
      start = i + 1;
    }
  }
}

}  // namespace relalg
