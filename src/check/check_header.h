// relalg-check on a header line: the relation as the reader loads it from the line, and each
// place where the line departs from the format, checked as its sure fixes make the line.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "check_shape.h"
#include "finding.h"

namespace relalg {

struct header_check {
  shape s;              // known; named as meant where blanks around the name are its one fault
  bool usable = false;  // it has attributes, so the block's data lines can be checked against it
  // Each finding with its kind (see finding_list), at its place in the file.
  std::vector<std::pair<std::string_view, finding>> findings;
};

// The header `line`, line `n` of the file.
header_check check_header(std::string_view line, size_t n);

}  // namespace relalg
