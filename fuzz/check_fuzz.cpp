// libFuzzer entry for relalg-check: findings on an arbitrary input file, formatted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string shown = relalg::format_findings("input.txt", input, relalg::check_input(input));
  (void)shown;
  return 0;
}
