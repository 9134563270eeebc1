#include "diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace relalg {
namespace {

std::string lines(const std::string& line, uint64_t n) {
  std::string out;
  for (uint64_t i = 0; i < n; ++i)
    out += line + "\n";
  return out;
}

// A call without a comma writes its operand's messages twice; nesting doubles them, so past
// kMaxRepeats lines of one message the rest is counted, and below it nothing changes.
TEST(TwiceBounded, KeepsFewRepeatsAsTheyAreAndCountsTheRest) {
  const std::string a = "relation named >>A<< not found";
  const std::string b = "debug please";
  const struct {
    std::string lines;
    std::string twice;
  } cases[] = {
      {"", ""},
      {a + "\n" + b + "\n", a + "\n" + b + "\n" + a + "\n" + b + "\n"},
      {lines(a, kMaxRepeats / 2), lines(a, kMaxRepeats)},
      {lines(a, kMaxRepeats / 2 + 1), lines(a, kMaxRepeats) + repeated_line(2, a) + "\n"},
      // The order of the lines kept is the order of the lines written twice.
      {lines(a, kMaxRepeats) + b + "\n",
       lines(a, kMaxRepeats) + b + "\n" + b + "\n" + repeated_line(kMaxRepeats, a) + "\n"},
      // A count from a nested call is added in, twice.
      {lines(a, kMaxRepeats) + repeated_line(24, a) + "\n",
       lines(a, kMaxRepeats) + repeated_line(kMaxRepeats + 48, a) + "\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(twice_bounded(c.lines), c.twice) << c.lines.substr(0, 200);
}

TEST(TwiceBounded, NestedCallsCountPastWhat64BitsHold) {
  const std::string a = "query nested too deeply";
  std::string text = a + "\n";
  for (int level = 0; level < 25; ++level)
    text = twice_bounded(text);
  EXPECT_EQ(text,
            lines(a, kMaxRepeats) + repeated_line((uint64_t{1} << 25) - kMaxRepeats, a) + "\n");
  for (int level = 25; level < 1000; ++level)
    text = twice_bounded(text);
  EXPECT_EQ(text, lines(a, kMaxRepeats) + repeated_line(UINT64_MAX, a) + "\n");
  EXPECT_EQ(repeated_line(UINT64_MAX, a),
            "repeated at least 18446744073709551615 more times: query nested too deeply");
}

}  // namespace
}  // namespace relalg
