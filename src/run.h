// One whole run, without the files: the catalogue and the report.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relation.h"

namespace relalg {

// The catalogue: the loaded relations in input order. Filled by read_relations, read by evaluate;
// its entries are never handed out, only copied.
extern std::vector<std::unique_ptr<relation>> r;

// Runs the whole program on the text of an input file: empties and refills the catalogue, then
// appends the report (query line, empty line, every relation, the result) to `report`. With
// `spill`, the report is handed over in pieces as it grows, and `report` holds only the rest at
// the end. The input text is released once it has been read. The diagnostics go wherever diag()
// sends them.
void run_report(std::string input, std::string& report, const spill_fn& spill = {});

}  // namespace relalg
