// libFuzzer entry: the whole run on an arbitrary input file, diagnostics captured.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue.h"
#include "diagnostics.h"
#include "run.h"

namespace {

size_t count(std::string_view text, std::string_view word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
    ++n;
  return n;
}

// Some well-formed inputs are meant to produce a lot: a product multiplies record counts, and a
// call without a comma at depth 0 (union(x), AND(c)) writes its operand's messages twice, so
// nesting them doubles the messages per level. Inputs that could grow that way are skipped; they
// say nothing about robustness, only about patience.
bool bounded(std::string_view input) {
  const std::string_view query = input.substr(0, input.find('\n'));
  const size_t doubling = count(query, "union") + count(query, "minus") + count(query, "product") +
                          count(query, "AND") + count(query, "OR");
  if (doubling > 10) return false;
  double records = static_cast<double>(count(input, "\n") + 1);
  for (size_t i = count(query, "product"); i > 0; --i)
    records *= records;
  return records <= 1e5;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!bounded(input)) return -1;
  const relalg::catalogue_scope catalogue;
  std::string report;
  std::string diagnostics;
  relalg::capture_diagnostics(&diagnostics);
  relalg::run_report(std::string(input), report);
  relalg::capture_diagnostics(nullptr);
  return 0;
}
