// relalg-sql's selection conditions: a condition taken apart with the syntax's condition
// descriptions, written as an SQL truth expression that holds for exactly the records for which
// relalg's condition holds, with relalg's rules for unknown words, unknown attributes, mixed
// kinds and repeated names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql_text.h"
#include "syntax.h"

namespace relalg {

// A column of a step of the script: relalg's attribute and the column's name in SQL.
struct sql_column {
  std::string name;
  bool is_char = false;
  int32_t len = 0;
  std::string sql;  // unique in its relation
};

struct sql_where {
  std::string expression;             // over the columns' SQL names; TRUE or FALSE when constant
  int nesting = 0;                    // the most parentheses open at any point of it
  int parser_stack = 0;               // the most of SQLite's parser stack they take (see sql.h)
  std::vector<std::string> notes;     // why parts of it hold for every record, once each
  std::vector<piece> unfit_literals;  // text literals that the dialect cannot hold
};

// The condition `text` of a selection from a relation of these columns. Constants are folded and
// chains of AND or OR become lists: the engines have no side effects and no missing values here,
// so this changes no outcome.
sql_where translate_condition(const piece& text, const std::vector<sql_column>& columns,
                              sql_dialect dialect);

}  // namespace relalg
