// relalg-check on a whole input file: the relation blocks, read with the reader's own cuts, and
// the query line. No record is evaluated.
#pragma once

#include <string_view>
#include <vector>

#include "finding.h"

namespace relalg {

// Every finding on the text of an input file, ordered by line and column (but for a file with
// old Mac line ends, all one line to relalg: that cause first, then the findings on the lines
// its fix makes, each where its line starts). With `hidden_edits`,
// also the edits of the findings that were only counted, not shown.
std::vector<finding> check_input(std::string_view input, std::vector<edit>* hidden_edits = nullptr);

}  // namespace relalg
