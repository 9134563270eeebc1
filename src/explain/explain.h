// relalg-explain's model: one evaluation of a query, as relalg runs it, told call by call. Each
// call of the query becomes a step that keeps what a student looks for in that call's result: the
// header, the record count, the first few records in the printed form, the messages written
// while it ran, and what happened to the records there (all dropped, all kept, duplicates
// merged). Only that much is kept of each result, as the call finishes: explaining a query
// needs about the memory that running it does.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax.h"

namespace relalg {

// How many records a step keeps when no number is asked for.
inline constexpr size_t kDefaultRows = 5;
// How many message lines a step keeps, of all it wrote and of its own.
inline constexpr size_t kShownMessages = 3;

// One call of the query and what its evaluation gave.
struct step {
  call_kind kind = call_kind::name;
  operator_kind op = operator_kind::rename;  // for an operation
  // The call's text in the query without its spaces: where it starts (kNowhere for a text
  // that stands nowhere, see piece) and how long it is.
  size_t at = kNowhere;
  size_t length = 0;
  // A product, union or minus without a comma: its one operand serves as both.
  bool operand_twice = false;
  // This step is such a call's one operand.
  bool used_twice = false;

  // The result's header line as relalg prints it (no line end), its record count, and its
  // first records as printed lines, in record order.
  std::string header;
  size_t count = 0;
  std::vector<std::string> records;

  // The diagnostic lines written while the call ran, its operands' included: exactly those that
  // relalg writes for the call's text as a whole query, barring the depth limit. How many, and
  // the first kShownMessages of them (no line ends). A count past SIZE_MAX stays SIZE_MAX.
  size_t messages = 0;
  std::vector<std::string> first_messages;
  // The same for the lines that arose in this call itself, not in its operands.
  size_t own_messages = 0;
  std::vector<std::string> first_own_messages;

  // What happened to the records here.
  bool dropped_all = false;   // no record is left, where an operand had some
  bool held_for_all = false;  // a selection whose condition held for every record
  size_t merged = 0;          // a projection or union: records that fell together with another

  // The operands that ran, in order: one for a call on one relation and for a call whose one
  // operand serves as both (see used_twice), two for a product, union or minus with a comma.
  std::vector<std::unique_ptr<step>> operands;

  // The record counts of the operands as the operation saw them: a call whose one operand
  // serves as both sees it twice.
  std::vector<size_t> operand_counts() const;
};

// A whole query explained.
struct explanation {
  std::string line;   // line 1 of the input, as relalg reads it
  std::string query;  // the query relalg evaluates: the line without its spaces
  size_t rows = kDefaultRows;
  std::unique_ptr<step> root;

  // Where a step's text stands in `line`: its first byte and the byte past its last (spaces
  // inside it included), as offsets from 0. Both are kNowhere for a text that stands nowhere;
  // an empty text gives the place it would stand at.
  std::pair<size_t, size_t> span(const step& s) const;
  // The step's text as it stands in `line`, spaces and all.
  std::string_view text(const step& s) const;
  // The step's text as relalg evaluates it, without spaces.
  std::string_view query_text(const step& s) const;

  // Offset in `line` of each byte of `query`.
  std::vector<size_t> columns;
};

// Runs relalg on the text of an input file and tells each call: empties and refills the
// catalogue, evaluates the query once as a run does (a catalogue relation may leave the
// catalogue at its last lookup) and keeps each call's first `rows` records. Writes no
// diagnostic: they are in the steps.
explanation explain(std::string input, size_t rows = kDefaultRows);

}  // namespace relalg
