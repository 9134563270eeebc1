// What the fuzz targets leave out: inputs that are only slow, not wrong.
#pragma once

#include <cstddef>
#include <string_view>

namespace relalg::fuzz {

inline size_t count(std::string_view text, std::string_view word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
    ++n;
  return n;
}

// Some well-formed inputs are meant to produce a lot: a product multiplies record counts, and a
// call without a comma at depth 0 (union(x), AND(c)) writes its operand's messages twice, so
// nesting them doubles the messages per level. Inputs that could grow that way are skipped; they
// say nothing about robustness, only about patience.
inline bool bounded(std::string_view input) {
  const std::string_view query = input.substr(0, input.find('\n'));
  const size_t doubling = count(query, "union") + count(query, "minus") + count(query, "product") +
                          count(query, "AND") + count(query, "OR");
  if (doubling > 10) return false;
  double records = static_cast<double>(count(input, "\n") + 1);
  for (size_t i = count(query, "product"); i > 0; --i)
    records *= records;
  return records <= 1e5;
}

}  // namespace relalg::fuzz
