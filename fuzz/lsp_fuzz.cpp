// libFuzzer entry for relalg-lsp's answers: an arbitrary input file, asked about at a place taken
// from the input's first bytes, in either position unit. Every answer must turn into JSON, the
// diagnostics must be the findings one for one, each on a line of the text as the client counts
// them, and a place turned into a byte and back must give a byte that starts a character, whose
// place is the same, in the server's index and in its walk for edits alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "check_input.h"
#include "explain.h"
#include "fuzz_bounds.h"
#include "lsp_features.h"
#include "lsp_text.h"
#include "utf8.h"

namespace {

void must_dump(const relalg::json& j) {
  (void)j.dump(-1, ' ', false, relalg::json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return -1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);
  if (!relalg::fuzz::bounded(input)) return -1;
  const relalg::position_units units =
      data[2] & 1 ? relalg::position_units::utf8 : relalg::position_units::utf16;
  const relalg::text_position at{data[0] % 8u, data[1]};
  const std::string_view uri = "file:///f.txt";

  const std::vector<relalg::finding> findings = relalg::check_input(input);
  const relalg::json diagnostics = relalg::diagnostics_of(uri, input, findings, units);
  must_dump(diagnostics);
  const relalg::line_index lines(input);
  if (diagnostics["diagnostics"].size() != findings.size()) std::abort();
  for (const relalg::json& d : diagnostics["diagnostics"]) {
    if (d["range"]["start"]["line"].get<size_t>() >= lines.client_line_count()) std::abort();
  }
  must_dump(
      relalg::code_actions(uri, input, findings, at.line, at.line + data[2] % 4u, true, units));
  // The steps as the server gets them from its child: JSON text, parsed.
  const relalg::json steps = relalg::json::parse(relalg::explained_steps(std::string(input)));
  const relalg::record_counter count = [&input](const std::string& query) -> std::optional<size_t> {
    const relalg::explanation e = relalg::explain(relalg::with_query(input, query), 0);
    return e.root ? std::optional<size_t>(e.root->count) : std::nullopt;
  };
  must_dump(relalg::hover_at(input, steps, at, units, count));
  must_dump(relalg::inlay_hints(input, steps, units));
  must_dump(relalg::definition_at(uri, input, at, units));
  must_dump(relalg::completion_items(input, at, units));
  must_dump(relalg::signature_help(input, at, units));
  must_dump(relalg::document_symbols(input, units));
  must_dump(relalg::folding_ranges(input));

  const size_t offset = lines.offset_of(at, units);
  if (relalg::offset_in(input, at, units) != offset) std::abort();
  if (offset < input.size() && relalg::utf8_length(input, offset) == 0 && relalg::is_utf8(input))
    std::abort();
  const relalg::text_position back = lines.position_of(offset, units);
  if (lines.offset_of(back, units) != offset) std::abort();
  const relalg::line_place place = lines.place(at, units);
  if (place.line >= lines.line_count() || place.byte > lines.line(place.line).size()) std::abort();
  std::string edited(input);
  relalg::replace_range(edited, relalg::offset_in(input, at, units),
                        relalg::offset_in(input, {at.line + 1, 0}, units), "x");
  return 0;
}
