// relalg-sql: an input file's query and relations as one SQL script for SQLite, DuckDB or
// PostgreSQL, whose last statement gives relalg's result: the same records, each once, with the
// same column names, in relalg's record order. The query is taken apart with the query syntax
// and its schemas derived as the operations build them; the data is read with the reader's own
// cuts. Where SQL cannot give relalg's result, there is no script but findings saying why.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "sql_tables.h"

namespace relalg {

struct sql_translation {
  std::string script;             // empty when refused
  std::vector<finding> findings;  // why it was refused (errors), in line and column order
  bool csv_written = true;        // false when `csv` failed
};

// Translates the text of an input file. With options.csv, the CSV files go to `csv` while the
// data is read block by block, so that data of any size passes through little memory (the
// script names every file, also when it is refused). Writes nothing to standard error.
sql_translation translate_to_sql(std::string_view input, const sql_options& options,
                                 const csv_sink& csv = {});

// How deeply the parentheses of a condition may nest in a script for DuckDB or PostgreSQL: both
// parse this deep with their default limits.
inline constexpr int kMaxSqlNesting = 250;

// How much of its parser's stack a condition may take in a script for SQLite (see sql_where):
// Debian's SQLite stops at 100 places, a WHERE inside a step takes about 15 before its
// condition, and a comparison three more.
inline constexpr int kMaxSqliteParserStack = 78;

}  // namespace relalg
