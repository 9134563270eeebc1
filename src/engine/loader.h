// The bulk loader: relation blocks of the input into the catalogue. A block's data lines are
// parsed into values and sorted (a large block in parts, on as many threads as the machine has
// cores, then merged) and built into its relation in record order.
#pragma once

#include "catalogue.h"
#include "reader.h"

namespace relalg {

// Reads relation blocks (up to 54 empty lines, a header line, data lines, an empty line or the
// end) from `in` and appends one relation per block to `into`, in input order. Writes no
// message: any line yields whatever the header and data line rules make of it.
//
// `parts_per_block` is how many parts one large block is cut into, each parsed and sorted on its
// own, on as many threads as the machine has cores: 0 for one per core, up to four; 1 reads it
// whole on the calling thread. The catalogue is the same either way.
//
// With consumed_text::release, the memory of the data lines read is given back to the system as
// the loader goes (their bytes then read as zeros): for a caller that owns the text and reads
// none of it again, so that a large input and the relations built from it are not held at once.
enum class consumed_text { keep, release };
void read_relations(line_reader& in, catalogue& into, unsigned parts_per_block = 0,
                    consumed_text text = consumed_text::keep);

}  // namespace relalg
