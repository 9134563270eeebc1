// Diagnostics: where one run's lines go (standard error, or a text that collects them), the one
// writer of a whole line, and diagnostics held back to be written later, once or more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace relalg {

// Writes `line` and a line end to standard error in one write: the drivers' own messages.
void diag(std::string_view line);

// Where one run's diagnostics go: standard error, or the end of a text that collects them. It is
// handed down to every unit that writes one, so each run (a program's, a test's, a fuzz input's)
// has its own and nothing is shared between runs.
class diagnostics {
 public:
  // Standard error.
  diagnostics() = default;
  // The end of `*capture`, which must outlive this object.
  explicit diagnostics(std::string* capture) : sink_(capture) {}
  diagnostics(const diagnostics&) = delete;
  diagnostics& operator=(const diagnostics&) = delete;

  // Writes `line` and a line end in one write, so that lines never interleave.
  void write(std::string_view line);
  // Writes a text of whole lines, as held_diagnostics::release() gives it, line by line.
  void write_lines(std::string_view lines);

 private:
  friend class held_diagnostics;
  std::string* sink_ = nullptr;  // nullptr: standard error
};

// Holds back what `to` is given while it lives, so that it can be written later, once or more.
// REQUIRES: holders of one `to` nest; one stops holding (release or destruction) only while it is
// the innermost one still holding. Evaluation is deterministic, so writing a held text twice
// reads exactly like evaluating twice.
class held_diagnostics {
 public:
  explicit held_diagnostics(diagnostics& to);
  ~held_diagnostics();
  held_diagnostics(const held_diagnostics&) = delete;
  held_diagnostics& operator=(const held_diagnostics&) = delete;

  // What has been held so far, line ends included.
  const std::string& text() const { return text_; }
  // Stops holding; returns what was held.
  std::string release();

 private:
  diagnostics& to_;
  std::string text_;
  std::string* outer_;
  bool holding_ = true;
};

// How many lines of one message the messages of a call without a comma hold at most: each such
// call writes its operand's messages twice, so nesting doubles them at every level (25 levels
// make 33 million lines of 130 bytes of query). Past it, one line at the end counts the rest.
inline constexpr uint64_t kMaxRepeats = 1000;

// The line that stands for `more` lines of `message` left out: "repeated N more times: MESSAGE"
// ("repeated at least N more times: ..." where N is past what 64 bits count).
std::string repeated_line(uint64_t more, std::string_view message);

// A repeated_line's count (the largest uint64_t for "at least") and message; false for any other
// line.
bool read_repeated(std::string_view line, uint64_t& more, std::string_view& message);

// `lines` (whole lines) written twice, with at most kMaxRepeats lines of each message kept in
// their order and the rest counted in repeated_line lines at the end, those in `lines` added
// in. Where no message passes kMaxRepeats, exactly `lines` twice.
std::string twice_bounded(std::string_view lines);

// For a call without a comma, whose one operand text serves as both operands: runs `evaluate`
// once with its diagnostics held, then writes them to `to` as evaluating the text twice would:
// twice (bounded as twice_bounded says), or once where `second_runs(result)` says the second
// evaluation would be skipped (AND after a false part). Nested such calls thus cost one
// evaluation per level instead of doubling.
template <typename Evaluate, typename SecondRuns>
auto once_for_both(diagnostics& to, Evaluate&& evaluate, SecondRuns&& second_runs) {
  held_diagnostics held(to);
  auto result = evaluate();
  const std::string messages = held.release();
  if (second_runs(result)) {
    to.write_lines(twice_bounded(messages));
  } else {
    to.write_lines(messages);
  }
  return result;
}

// The same, where the second evaluation always runs.
template <typename Evaluate>
auto once_for_both(diagnostics& to, Evaluate&& evaluate) {
  return once_for_both(to, evaluate, [](const auto&) { return true; });
}

}  // namespace relalg
