// relalg-check --fix: an input with every fix made that needs no choice, and what was changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"

namespace relalg {

// `input` with `edits` made, line by line; "\n" in an edit's text becomes the line end the file
// uses. An edit that overlaps one made before it on its line is left out; a whole-line edit
// leaves out every other edit on its line.
std::string apply_edits(std::string_view input, const std::vector<edit>& edits);

struct fixed_input {
  std::string text;           // the input with the fixes made
  std::vector<finding> made;  // the findings whose fixes were made, at their places in the input
  size_t counted = 0;         // fixes made for findings only counted, not shown
  size_t later = 0;           // fixes made once the first ones were in, which let them show
  // Line 1 was SQL or a title and is the query now, by the fix of the finding that says so (the
  // only fix that may change what line 1 is), in any round.
  bool line_one_converted = false;
};

// Checks `input`, makes the sure fixes of every finding whose fixes do not clash with those of
// one before it, and checks again, a few rounds at most, while that finds more.
fixed_input fix_input(std::string_view input);

// What --fix says it did: "INPUT:LINE:COLUMN: fixed: TEXT" for each finding fixed, then a
// summary line "FIXED: note: ...", `left` being how many findings the fixed file still has.
std::string format_fixes(std::string_view input_name, std::string_view fixed_name,
                         const fixed_input& fixed, size_t left);

}  // namespace relalg
