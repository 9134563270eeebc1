// One whole run, without the files: read the input into the catalogue, print it, evaluate the
// query, print the result.
#pragma once

#include <string>

#include "diagnostics.h"
#include "relation.h"

namespace relalg {

// Runs the whole program on the text of an input file: reads it into a catalogue of its own, then
// appends the report (query line, empty line, every relation, the result) to `report`. With
// `spill`, the report is handed over in pieces as it grows, and `report` holds only the rest at
// the end. The input text is released once it has been read. The diagnostics go to `d`.
void run_report(std::string input, std::string& report, diagnostics& d, const spill_fn& spill = {});

}  // namespace relalg
