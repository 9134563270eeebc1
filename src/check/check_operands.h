// relalg-check on how the query is cut into calls and operands. The query is read twice: as its
// text means it (parentheses matched, quotes protecting what they hold, every operand counted)
// and as relalg's cuts take it apart. Where the two part, the cause is named once, at its place,
// with the fix: a parenthesis missing or one too many (check_parentheses.h), an operator given
// more operands than it takes, a text literal holding a character that the cuts see. What only
// follows from such a cause is left out of the findings after it.
#pragma once

#include <string>
#include <string_view>

#include "check_text.h"

namespace relalg {

// Checks how the query of `line` is cut. Afterwards line.query() is the query as it reads with
// every sure fix made, and the findings that the walk over it adds inside a part cut wrongly for
// a cause without a sure fix are left out.
void check_operands(query_line& line);

// The finding on a call whose word is no operator, or no condition word, with `meant` (see
// above) as its suggestion; its place is the caller's.
finding unknown_operator(std::string_view word, std::string_view meant);
finding unknown_condition_word(std::string_view word, std::string_view meant);

}  // namespace relalg
