#include "diagnostics.h"

#include <cassert>
#include <charconv>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform_files.h"
#include "text.h"

namespace relalg {

namespace {

std::string line_of(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  return text;
}

constexpr std::string_view kRepeated = "repeated ";
constexpr std::string_view kAtLeast = "at least ";
constexpr std::string_view kMoreTimes = " more times: ";
constexpr uint64_t kCountless = std::numeric_limits<uint64_t>::max();

uint64_t add_saturating(uint64_t a, uint64_t b) {
  return a > kCountless - b ? kCountless : a + b;
}

}  // namespace

// relalg's own messages all start with a fixed word other than "repeated", so no message of a
// query reads as a repeated_line.
bool read_repeated(std::string_view line, uint64_t& more, std::string_view& message) {
  if (!line.starts_with(kRepeated)) return false;
  line.remove_prefix(kRepeated.size());
  const bool at_least = line.starts_with(kAtLeast);
  if (at_least) line.remove_prefix(kAtLeast.size());
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), more);
  if (ec != std::errc() || end == line.data()) return false;
  line.remove_prefix(static_cast<size_t>(end - line.data()));
  if (!line.starts_with(kMoreTimes)) return false;
  if (at_least) more = kCountless;
  message = line.substr(kMoreTimes.size());
  return true;
}

std::string repeated_line(uint64_t more, std::string_view message) {
  std::string line(kRepeated);
  if (more == kCountless) line += kAtLeast;
  line += std::to_string(more);
  line += kMoreTimes;
  line += message;
  return line;
}

std::string twice_bounded(std::string_view lines) {
  struct tally {
    uint64_t kept = 0;
    uint64_t more = 0;
  };
  std::unordered_map<std::string_view, tally> seen;
  std::vector<std::string_view> counted;  // messages with lines left out, in the order first met
  std::string out;
  for (int pass = 0; pass < 2; ++pass) {
    std::string_view rest = lines;
    while (!rest.empty()) {
      const std::string_view line = next_line(rest);
      uint64_t more = 0;
      std::string_view message;
      if (read_repeated(line, more, message)) {
        tally& t = seen[message];
        if (t.more == 0) counted.push_back(message);
        t.more = add_saturating(t.more, more);
        continue;
      }
      tally& t = seen[line];
      if (t.kept < kMaxRepeats) {
        ++t.kept;
        out += line;
        out += '\n';
        continue;
      }
      if (t.more == 0) counted.push_back(line);
      t.more = add_saturating(t.more, 1);
    }
  }
  for (const std::string_view message : counted) {
    out += repeated_line(seen[message].more, message);
    out += '\n';
  }
  return out;
}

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
  while (!lines.empty())
    write(next_line(lines));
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
