/*
 * Parses and checks decimal integers; the range check compares digits as text, so a number of any
 * length cannot overflow it.
 */
#include "numbers.h"

#include <cstddef>
#include <limits>

namespace relalg {

namespace {

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

int32_t parse_int(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // At most 2147483648 enters here, so int64 holds the product.
    n = n * 10 + (text[i] - '0');
    // Past the range the remaining digits cannot bring it back; stop before int64 overflows.
    if (n > kMax + 1) break;
  }
  // The loop lets kMax + 1 through because -2147483648 is in range.
  if (negative) return static_cast<int32_t>(-n < kMin ? kMin : -n);
  return static_cast<int32_t>(n > kMax ? kMax : n);
}

bool is_plain_number(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool beyond_32_bits(std::string_view t) {
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  // Zeros in front would spoil the length test; one digit stays, so 000 becomes 0.
  while (t.size() > 1 && t[0] == '0')
    t.remove_prefix(1);
  if (t.size() != 10) return t.size() > 10;
  // Both sides have ten digits, so text order is number order: 2147483648 is beyond, -2147483648
  // is not.
  return t > (negative ? "2147483648" : "2147483647");
}

}  // namespace relalg
