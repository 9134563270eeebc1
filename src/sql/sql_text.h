// How relalg-sql spells things in SQL: identifiers, literals, comments and CSV fields, which
// names and texts each dialect can hold as they are, and the other facts of each dialect.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "utf8.h"

namespace relalg {

enum class sql_dialect : uint8_t { sqlite, duckdb, postgres };

// "SQLite", "DuckDB", "PostgreSQL".
const char* dialect_name(sql_dialect d);
// Why `text`, which the dialect cannot hold (see dialect_holds_text), cannot stand in the script.
std::string unfit_reason(std::string_view text, sql_dialect d);

// The column type of relalg's texts in `d`.
const char* sql_text_type(sql_dialect d);

// True when a text value can stand in the script for `dialect`: PostgreSQL and DuckDB hold
// UTF-8 without zero bytes; SQLite holds any bytes inline, and all but zero bytes in CSV.
bool dialect_holds_text(sql_dialect dialect, bool csv, std::string_view text);

// The name between double quotes, inner ones doubled.
std::string quote_identifier(std::string_view name);

// A text value as an SQL literal of `dialect` (see dialect_holds_text).
std::string text_literal(sql_dialect dialect, std::string_view text);

// A text as it may stand in a "--" comment: control bytes, and bytes that are not UTF-8, as
// \xNN; cut to `longest` bytes with "..." when longer.
std::string comment_text(std::string_view text, size_t longest = std::string_view::npos);

// Appends a text value as a CSV field: always quoted, inner quotes doubled, so that the empty
// text is never read as a missing value.
void append_csv_text(std::string& out, std::string_view text);

// Names as SQL identifiers, unique within one list. Folds ASCII letters to lower case, as SQLite
// and DuckDB compare names.
class sql_name_set {
 public:
  bool taken(std::string_view name) const;
  void take(std::string_view name);

 private:
  std::set<std::string> folded_;
};

// True for a name that the dialect can hold as it is: not empty, UTF-8, without control bytes,
// and for PostgreSQL, which cuts longer ones, at most 63 bytes.
bool sql_can_name(std::string_view name, sql_dialect dialect);

// SQL names for the names of one list, in order: a name as it is where SQL can hold it, no other
// name of the list folds to it and `allowed` agrees; otherwise a stable name made from
// `stable(i)`, kept unique with "_" added. `reserved` holds names the list may not use.
std::vector<std::string> unique_sql_names(const std::vector<std::string_view>& names,
                                          sql_dialect dialect, const sql_name_set& reserved,
                                          bool (*allowed)(std::string_view),
                                          std::string (*stable)(std::string_view, size_t));

}  // namespace relalg
