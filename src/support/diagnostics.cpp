#include "diagnostics.h"

#include <cassert>
#include <utility>

#include "platform.h"

namespace relalg {

namespace {

std::string* g_capture = nullptr;

}  // namespace

void diag(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  if (g_capture != nullptr) {
    g_capture->append(text);
    return;
  }
  // One write per line, so that messages never interleave with the shell's or each other's.
  write_stderr(text);
}

void capture_diagnostics(std::string* sink) {
  g_capture = sink;
}

held_diagnostics::held_diagnostics() : outer_(g_capture) {
  g_capture = &text_;
}

held_diagnostics::~held_diagnostics() {
  assert(!holding_ || g_capture == &text_);
  if (holding_) g_capture = outer_;
}

std::string held_diagnostics::release() {
  // Holders nest: only the innermost one may stop holding, or the outer one's lines would be
  // sent to a released buffer.
  assert(!holding_ || g_capture == &text_);
  if (holding_) g_capture = outer_;
  holding_ = false;
  return std::move(text_);
}

void write_diagnostics(std::string_view lines) {
  while (!lines.empty()) {
    const size_t nl = lines.find('\n');
    diag(lines.substr(0, nl));
    lines = nl == std::string_view::npos ? std::string_view() : lines.substr(nl + 1);
  }
}

}  // namespace relalg
