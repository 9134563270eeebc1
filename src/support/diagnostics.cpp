#include "diagnostics.h"

#include <cassert>
#include <utility>

#include "platform.h"

namespace relalg {

namespace {

std::string line_of(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  return text;
}

}  // namespace

void diag(std::string_view line) {
  // One write per line, so that messages never interleave with the shell's or each other's.
  write_stderr(line_of(line));
}

void diagnostics::write(std::string_view line) {
  if (sink_ == nullptr) {
    diag(line);
    return;
  }
  sink_->append(line);
  *sink_ += '\n';
}

void diagnostics::write_lines(std::string_view lines) {
  while (!lines.empty()) {
    const size_t nl = lines.find('\n');
    write(lines.substr(0, nl));
    lines = nl == std::string_view::npos ? std::string_view() : lines.substr(nl + 1);
  }
}

held_diagnostics::held_diagnostics(diagnostics& to) : to_(to), outer_(to.sink_) {
  to_.sink_ = &text_;
}

held_diagnostics::~held_diagnostics() {
  assert(!holding_ || to_.sink_ == &text_);
  if (holding_) to_.sink_ = outer_;
}

std::string held_diagnostics::release() {
  // Holders nest: only the innermost one may stop holding, or the outer one's lines would be
  // sent to a released buffer.
  assert(!holding_ || to_.sink_ == &text_);
  if (holding_) to_.sink_ = outer_;
  holding_ = false;
  return std::move(text_);
}

}  // namespace relalg
