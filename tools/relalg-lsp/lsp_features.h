// What the server says about one version of a document, each answer a JSON value of the
// protocol: diagnostics from relalg-check's findings, their fixes as code actions, hover and
// inlay hints from relalg-explain's steps and the relation blocks, completion and signature help
// by place, definition, the relations as symbols and folding ranges. Every rule of the language
// is the engine's (the word tables, describe_call and describe_condition, compared_attribute,
// the shape rules): nothing here decides what relalg does. Functions of the text alone: nothing
// here writes a message or keeps state, and each run or explanation loads a catalogue of its
// own; only run_beside writes a file.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "lsp_text.h"

namespace relalg {

using json = nlohmann::json;

// One relation block as the reader cuts it: the header's line and name, and its data lines.
struct block_info {
  std::string_view name;
  std::string_view header;
  size_t header_line = 0;  // 0-based
  size_t name_at = 0;      // byte of the name in the header line
  size_t data_lines = 0;
  size_t last_line = 0;  // 0-based: the header's, or its last data line's
  // The block's text in the input: the header line to the end of its last data line.
  std::string_view text;
};

// The blocks of an input file in input order, found as relalg's reader finds them.
std::vector<block_info> index_blocks(std::string_view text);

// The first block named `name` (the one a query's lookup finds), or nullptr.
const block_info* find_block(const std::vector<block_info>& blocks, std::string_view name);

// The protocol's range of bytes [from, to) on relalg's line `line` (0-based), in the client's
// lines and characters.
json range_of(const line_index& lines, size_t line, size_t from, size_t to, position_units units);

// The findings as a textDocument/publishDiagnostics parameter: in relalg-check's order, each
// from its line and column over the word there, with the note and the fix as related
// information.
json diagnostics_of(std::string_view uri, std::string_view text,
                    const std::vector<finding>& findings, position_units units);

// The code actions for the client's lines [first_line, last_line] (0-based): each finding's sure
// fix there as a quick fix, titled by what it changes ("Replace 'x' with 'y'", distinct on one
// line), a replacement for each "did you mean", and with `with_fix_all` "apply every sure fix"
// (what relalg-check --fix makes) when the file has one.
json code_actions(std::string_view uri, std::string_view text, const std::vector<finding>& findings,
                  size_t first_line, size_t last_line, bool with_fix_all, position_units units);

// The steps of line 1 as relalg evaluates it, for hover and inlay hints, as JSON text: each
// call's place, kind, record count, its hover and its first operand's header and attributes.
// Runs the whole query (relalg-explain's evaluation): the server calls it in a child process
// under limits, and keeps the parsed answer while the text stays.
std::string explained_steps(std::string text);

// The steps' answer when working them out ran past its limits (`why`: a few words).
json too_large_steps(std::string_view why);

// How many records `query`, put as line 1 of the same input, evaluates to; nullopt when that
// could not be worked out within limits.
using record_counter = std::function<std::optional<size_t>(const std::string& query)>;

// Line 1 of `text` with `query` in its place: what a record_counter evaluates.
std::string with_query(std::string_view text, std::string_view query);

// A hover for the place `at`: on line 1, the innermost call's step (header, record count, first
// records, relalg-explain's notes); on a name in a projection, the attribute it takes; in a
// selection's condition, the attribute or literal an operand is to relalg and how many records
// the comparison or condition there holds for (from `count`); on a header line's name, the
// relation as relalg loads it. `steps` is explained_steps() of `text`, parsed. Null where there
// is nothing to say.
json hover_at(std::string_view text, const json& steps, text_position at, position_units units,
              const record_counter& count);

// Inlay hints: each operation's record count at the end of its call on line 1.
json inlay_hints(std::string_view text, const json& steps, position_units units);

// Completion items for the place `at`: operator words and relation names where a query goes,
// the operand's attributes in a projection's list or a comparison, condition words where a
// condition goes; nothing on other lines.
json completion_items(std::string_view text, text_position at, position_units units);

// Signature help inside a call of line 1: the operator or condition word and its operands, the
// one at `at` active. Null outside a call.
json signature_help(std::string_view text, text_position at, position_units units);

// Folding ranges: each relation block, its header to its last data line, in the client's lines.
json folding_ranges(std::string_view text);

// The header of the relation whose name is at `at` in the query, as a location; null elsewhere.
json definition_at(std::string_view uri, std::string_view text, text_position at,
                   position_units units);

// The relations as document symbols, in input order.
json document_symbols(std::string_view text, position_units units);

// The path relalg's report for the input at `path` goes to: beside it, "NAME.report.txt" for
// "NAME.txt" (or any other last extension) and "NAME.report.txt" for "NAME".
std::string report_path_for(std::string_view path);

// Runs relalg on `text` and replaces the file at `report_path` with the report, whole or not at
// all (written beside it, then renamed over it). `messages` gets relalg's messages. False when
// the report cannot be written.
bool run_beside(std::string text, const std::string& report_path, std::string& messages);

// The "file:" URI of an absolute path, its bytes outside the unreserved set and "/" escaped.
std::string uri_of_path(std::string_view path);

}  // namespace relalg
