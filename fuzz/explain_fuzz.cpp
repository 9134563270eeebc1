// libFuzzer entry for relalg-explain: an arbitrary input file explained and shown in every form.
// The whole query's step must say what the run itself wrote: as many messages (repeats the run
// counts in one line included), the same first ones, and the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalogue.h"
#include "diagnostics.h"
#include "explain.h"
#include "explain_format.h"
#include "fuzz_bounds.h"
#include "run.h"
#include "text.h"

namespace {

std::string_view line_at(std::string_view text, size_t n) {
  for (; n > 0; --n)
    text.remove_prefix(text.find('\n') + 1);
  return text.substr(0, text.find('\n'));
}

size_t lines(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    n += c == '\n';
  return n;
}

// The messages a run's diagnostics stand for: a line that counts repeats left out counts as them.
size_t messages_in(std::string_view text) {
  size_t n = 0;
  while (!text.empty()) {
    const std::string_view line = relalg::next_line(text);
    uint64_t more = 1;
    std::string_view message;
    if (!relalg::read_repeated(line, more, message)) more = 1;
    n = more > SIZE_MAX - n ? SIZE_MAX : n + more;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!relalg::fuzz::bounded(input)) return -1;
  const size_t rows = size % 4;
  const relalg::explanation e = relalg::explain(std::string(input), rows);
  const std::string shown =
      relalg::explain_text(e) + relalg::explain_json(e) + relalg::explain_dot(e);
  (void)shown;

  std::string report;
  std::string diagnostics;
  relalg::diagnostics captured(&diagnostics);
  relalg::run_report(std::string(input), report, captured);
  const relalg::step& root = *e.root;
  if (root.messages != messages_in(diagnostics)) std::abort();
  for (size_t i = 0; i < root.first_messages.size(); ++i) {
    if (root.first_messages[i] != line_at(diagnostics, i)) std::abort();
  }
  // The result is the report's last relation: its header, then its records, then an empty line.
  const size_t result_lines = 1 + root.count + 1;
  const size_t total = lines(report);
  if (total < result_lines || line_at(report, total - result_lines) != root.header) std::abort();
  for (size_t i = 0; i < root.records.size(); ++i) {
    if (line_at(report, total - result_lines + 1 + i) != root.records[i]) std::abort();
  }
  return 0;
}
