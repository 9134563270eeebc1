// libFuzzer entry for relalg-compare: an arbitrary input file's query compared with its last
// line taken as the reference. The comparison must agree with evaluating both directly (or be
// refused), and a counterexample must be an input on which relalg still gives the two
// different results.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalogue.h"
#include "compare.h"
#include "compare_search.h"
#include "fuzz_bounds.h"
#include "reader.h"

namespace {

std::string without_spaces(std::string_view text) {
  std::string s(text);
  std::erase(s, ' ');
  return s;
}

bool differ_on(std::string_view input, std::string_view q1, std::string_view q2, bool names) {
  const relalg::catalogue cat = relalg::load_catalogue(input);
  const relalg::side_result a = relalg::evaluate_side(cat, without_spaces(q1));
  const relalg::side_result b = relalg::evaluate_side(cat, without_spaces(q2));
  return !relalg::same_result(*a.result, *b.result, names);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view rest = input;
  while (!rest.empty() && rest.back() == '\n')
    rest.remove_suffix(1);
  const std::string_view reference = rest.substr(rest.rfind('\n') + 1);
  // Line 1 as relalg reads it (a CR before its line end is not part of it).
  relalg::line_reader lines(input);
  const std::string_view query = lines.next();
  // Both queries are bounded the way a run of either would be.
  const std::string_view blocks = lines.rest();
  if (!relalg::fuzz::bounded(input) ||
      !relalg::fuzz::bounded(std::string(reference) + "\n" + std::string(blocks)))
    return -1;

  relalg::compare_options options;
  options.names = size % 2 == 1;
  options.generated = size % 3 * 4;
  const relalg::compare_outcome c = relalg::compare(input, reference, options);
  const std::string shown = relalg::format_comparison(c, "input", "reference");
  (void)shown;
  // A comparison refused (a relation missing, a message written) says nothing either way.
  if (c.cannot_compare) {
    if (c.same || c.example != nullptr) std::abort();
    return 0;
  }
  const bool differ = differ_on(input, query, reference, options.names);
  if (differ && (c.same || c.generated_tried != 0)) std::abort();
  if (!differ && !c.same && (c.example == nullptr || !c.example->generated)) std::abort();
  if (c.example != nullptr && !differ_on(c.example->input, query, reference, options.names))
    std::abort();
  return 0;
}
