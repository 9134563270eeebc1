// relalg-sql's tables: each relation block of an input as a table typed as relalg reads its
// header, with its data as relalg stores it (batched INSERTs, or a CSV file and the dialect's
// bulk load), and the shape in which a relation, loaded or built by the query, meets SQL.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "reader.h"
#include "sql_condition.h"
#include "sql_text.h"

namespace relalg {

struct sql_options {
  sql_dialect dialect = sql_dialect::sqlite;
  // False: the data as INSERT statements in the script. True: one CSV file per relation, loaded
  // by the dialect's bulk load from `csv_dir`, written into the script as given.
  bool csv = false;
  std::string csv_dir;
};

// Takes the CSV files' bytes, in pieces, one file after the other: `file` is the file's name
// inside the folder, and the first piece of a file starts it. Returns false when the bytes could
// not be written, which ends the translation.
using csv_sink = std::function<bool(std::string_view file, std::string_view bytes)>;

// The most columns a table or a step of the script may have: PostgreSQL's limit per table, which
// is below SQLite's.
inline constexpr size_t kMaxSqlColumns = 1600;

// The one column of a relation without attributes: SQL has no table without columns. It holds 0
// in the one record such a relation may have.
inline constexpr std::string_view kNothingColumn = "nothing";

// The longest text a comment of the script quotes.
inline constexpr size_t kLongestSqlComment = 240;

// A relation as the query builds it, and where SQL finds it.
struct step_shape {
  std::string name;
  std::vector<sql_column> cols;
  bool surely_empty = false;  // holds no record, whatever the data (the empty relation's kin)
  std::string from;           // a table's quoted name or a step's name
  // While the relation has no attributes because relalg met an error in the query (a missing
  // relation, an unknown word), the error's index among the translation's causes; otherwise -1.
  int cause = -1;
  int joined = 1;            // the tables SQLite joins when it merges the steps into one query
  bool depth_bound = false;  // the depth at which it stands changes it (past kMaxQueryDepth)
};

// Gives each column its SQL name: the attribute's where the dialect can hold it, a stable one
// otherwise.
void name_columns(step_shape& s, sql_dialect dialect);
// relalg's header line for a relation of this shape.
std::string header_of(const step_shape& s);
// Comment lines, each starting with `indent`, that say which column holds which attribute where
// SQL could not take the attribute's name.
std::string name_map(const step_shape& s, std::string_view indent);

// A relation block of the input as a table.
struct sql_table {
  step_shape s;      // `from` is its quoted SQL name
  size_t line = 0;   // of the header
  std::string file;  // the CSV file's name in the folder
  // The first few lines whose texts hold a zero byte: a table holds it, but the sqlite3 shell
  // prints a text only up to it.
  std::vector<size_t> zero_byte_lines;
};

// The tables of an input's relation blocks, as the reader finds them and cuts their lines.
struct sql_tables {
  std::vector<sql_table> tables;
  bool csv_written = true;  // false when a CSV file could not be written, which ends the reading

  // Reads the blocks after the query line (`in` stands past it). With options.csv, writes each
  // table's data lines to `csv` as they are read. Relations too wide for SQL and texts the
  // dialect cannot hold are findings in `findings`, each relation a scope of its own.
  void read(line_reader& in, const sql_options& options, const csv_sink& csv,
            finding_list& findings);

  // The first table named `name`, which the query finds; nullptr for none.
  const sql_table* find(std::string_view name) const;

  // Each table created, with a comment that gives its header and line, and filled: from the CSV
  // files, or with the records that the reader makes of `input` (the whole file).
  std::string script(std::string_view input, const sql_options& options) const;
};

}  // namespace relalg
