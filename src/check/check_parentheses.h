// relalg-check on the query's parentheses, which relalg does not match: it drops the last
// character of each call and cuts operands at commas outside parentheses. A parenthesis missing,
// one too many or one in the wrong place is found at the one place where the fix makes every
// call fit, and reported there; the checks after it read the query as that fix makes it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "check_text.h"
#include "finding.h"

namespace relalg {

// The query of a line with its parentheses matched.
struct matched_parentheses {
  std::string text;
  // The file column of each byte of `text`, and whether the repair put that byte in (then it
  // stands at the column of the byte it was put before).
  std::vector<size_t> columns;
  std::vector<bool> inserted;
  bool quotes = false;  // the query's quotes pair up, so they protect what they hold
  // The finding on the parenthesis where its fix is sure, for the caller to add in its order;
  // any other is on `line` already.
  std::optional<finding> paren;
};

// Matches the parentheses of `line`'s query, adding the findings where they do not match.
// Nothing where no one place for a parenthesis stands out: then `line` reads on as it stands,
// its whole query quiet for the checks after it.
std::optional<matched_parentheses> match_parentheses(query_line& line);

}  // namespace relalg
