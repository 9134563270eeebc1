// libFuzzer entry: the whole run on an arbitrary input file, diagnostics captured.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue.h"
#include "diagnostics.h"
#include "fuzz_bounds.h"
#include "run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!relalg::fuzz::bounded(input)) return -1;
  std::string report;
  std::string diagnostics;
  relalg::diagnostics captured(&diagnostics);
  relalg::run_report(std::string(input), report, captured);
  return 0;
}
