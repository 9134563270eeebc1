// Diagnostics: the one writer of a whole line to standard error, its capture, and diagnostics held
// back to be written later, once or more.
#pragma once

#include <string>
#include <string_view>

namespace relalg {

// Writes `line` and a line end to standard error in one write (or to the capture, if one is set).
void diag(std::string_view line);

// Sends every later diagnostic to `*sink` instead of standard error; nullptr restores stderr.
void capture_diagnostics(std::string* sink);

// Holds back the diagnostics written while it lives, so that they can be written later, once or
// more. REQUIRES: holders nest; one stops holding (release or destruction) only while it is the
// innermost one still holding. Evaluation is deterministic, so writing a held text twice reads
// exactly like evaluating twice.
class held_diagnostics {
 public:
  held_diagnostics();
  ~held_diagnostics();
  held_diagnostics(const held_diagnostics&) = delete;
  held_diagnostics& operator=(const held_diagnostics&) = delete;

  // What has been held so far, line ends included.
  const std::string& text() const { return text_; }
  // Stops holding; returns what was held.
  std::string release();

 private:
  std::string text_;
  std::string* outer_;
  bool holding_ = true;
};

// Writes a text of whole diagnostic lines, as held_diagnostics::release() gives it, line by line.
void write_diagnostics(std::string_view lines);

// For a call without a comma, whose one operand text serves as both operands: runs `evaluate`
// once with its diagnostics held, then writes them as evaluating the text twice would: twice,
// or once where `second_runs(result)` says the second evaluation would be skipped (AND after a
// false part). Nested such calls thus cost one evaluation per level instead of doubling.
template <typename Evaluate, typename SecondRuns>
auto once_for_both(Evaluate&& evaluate, SecondRuns&& second_runs) {
  held_diagnostics held;
  auto result = evaluate();
  const std::string messages = held.release();
  write_diagnostics(messages);
  if (second_runs(result)) write_diagnostics(messages);
  return result;
}

// The same, where the second evaluation always runs.
template <typename Evaluate>
auto once_for_both(Evaluate&& evaluate) {
  return once_for_both(evaluate, [](const auto&) { return true; });
}

}  // namespace relalg
