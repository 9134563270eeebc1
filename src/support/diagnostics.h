// Diagnostics: where one run's lines go (standard error, or a text that collects them), the one
// writer of a whole line, and diagnostics held back to be written later, once or more.
#pragma once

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

// For a call without a comma, whose one operand text serves as both operands: runs `evaluate`
// once with its diagnostics held, then writes them to `to` as evaluating the text twice would:
// twice, or once where `second_runs(result)` says the second evaluation would be skipped (AND
// after a false part). Nested such calls thus cost one evaluation per level instead of doubling.
template <typename Evaluate, typename SecondRuns>
auto once_for_both(diagnostics& to, Evaluate&& evaluate, SecondRuns&& second_runs) {
  held_diagnostics held(to);
  auto result = evaluate();
  const std::string messages = held.release();
  to.write_lines(messages);
  if (second_runs(result)) to.write_lines(messages);
  return result;
}

// The same, where the second evaluation always runs.
template <typename Evaluate>
auto once_for_both(diagnostics& to, Evaluate&& evaluate) {
  return once_for_both(to, evaluate, [](const auto&) { return true; });
}

}  // namespace relalg
