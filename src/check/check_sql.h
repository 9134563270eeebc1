// relalg-check on line 1 written in SQL, the query language people know before relalg's: the
// finding names what relalg makes of the line, and where the SQL is simple enough, its fix is
// the same query in relalg's notation.
#pragma once

#include <optional>
#include <string_view>

#include "finding.h"

namespace relalg {

// Line 1 written in SQL ("SELECT name FROM Students WHERE year = 2;"): the finding, whose fix
// is the query in relalg's notation where the SQL is one SELECT ... FROM one relation with
// comparisons joined by AND. Nothing for a line that is no SELECT ... FROM.
std::optional<finding> sql_query(std::string_view first);

}  // namespace relalg
