/*
 * Turns the input's relation blocks into SQL tables in two stages. The first walks the blocks
 * once, records each table's shape, reports what SQL cannot take and, in CSV mode, streams the
 * data lines to the sink; only then does it choose table names, because uniqueness depends on the
 * whole list. The second writes the script from those shapes and so must run after the first,
 * which fills in the quoted names. In INSERT mode it reads the input again for the records and
 * pairs them with the tables by position. A failed CSV write is remembered in csv_written and ends
 * the walk.
 */
#include "sql_tables.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>

#include "catalogue.h"
#include "loader.h"
#include "memory.h"
#include "numbers.h"
#include "relation.h"

namespace relalg {

namespace {

constexpr size_t kRowsPerInsert = 500;
constexpr size_t kCsvPiece = size_t{1} << 20;
constexpr size_t kShownZeroByteLines = 3;

// The number is the column's position, so a repeated "a" in columns 1 and 3 becomes a_1 and a_3.
// PostgreSQL has the strictest name test, so passing it serves every dialect. The size test leaves
// a byte for the underscore: 61 bytes plus "1" is 62, and the result has 63; one byte more falls
// back to "col1".
std::string stable_column(std::string_view name, size_t i) {
  const std::string n = std::to_string(i + 1);
  // Short enough for every dialect.
  if (sql_can_name(name, sql_dialect::postgres) && name.size() + n.size() < 63)
    return std::string(name) + "_" + n;
  return "col" + n;
}

// The relation's name plays no part, so the third table becomes relation_3 whatever it was called.
std::string stable_table(std::string_view, size_t i) {
  return "relation_" + std::to_string(i + 1);
}

// Step names are s1, s2, ...; no table may take such a name, nor one that SQLite keeps for
// itself.
bool table_may_use(std::string_view name) {
  if (name.size() >= 7) {
    std::string head(name.substr(0, 7));
    for (char& c : head)
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (head == "sqlite_") return false;
  }
  // Only an s followed by nothing but digits is refused: "S12" is, while "s" and "s1a" are not.
  // Both cases count because SQL engines fold unquoted names. This also keeps s0 free, which
  // bulk_load uses for staging.
  if (name.size() < 2 || (name[0] != 's' && name[0] != 'S')) return true;
  return !std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room.
// to_chars writes no terminator, hence the append by range.
void append_number(std::string& out, int32_t n) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

// The leading position keeps file names distinct even when relations share a name. The third block
// gives "3-R.csv" for R, but "3.csv" for a name with a space, a slash or more than 40 bytes.
std::string csv_file_name(std::string_view name, size_t i) {
  std::string file = std::to_string(i + 1);
  const bool plain =
      !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
      });
  if (plain) file += "-" + std::string(name);
  return file + ".csv";
}

std::string column_list(const step_shape& s, sql_dialect d) {
  std::string out;
  if (s.cols.empty()) return quote_identifier(kNothingColumn) + " INTEGER";
  for (size_t i = 0; i < s.cols.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote_identifier(s.cols[i].sql);
    out += ' ';
    out += s.cols[i].is_char ? sql_text_type(d) : "INTEGER";
  }
  return out;
}

// Reads the blocks into tables, checking each text against the dialect and, for CSV data,
// writing the data lines out as they come.
class block_reader {
 public:
  block_reader(const sql_options& o, const csv_sink& csv, finding_list& findings, sql_tables& into)
      : o_(o), csv_(csv), findings_(findings), into_(into) {}

  void read(line_reader& in) {
    std::string_view header;
    // After a failed write the loop stops before it looks for another header.
    while (into_.csv_written && find_header(in, header) == header_search::found) {
      sql_table t;
      // Taken before the data lines are read, since reading them moves the reader's line number
      // on.
      t.line = in.line_number();
      const header_cut cut = cut_header(header);
      t.s.name = std::string(cut.name);
      for (const attribute_cut& a : cut.attributes) {
        const attrib read = attribute_of(a);
        sql_column c;
        c.name = read.name;
        c.is_char = read.is_char;
        c.len = read.len;
        t.s.cols.push_back(std::move(c));
      }
      name_columns(t.s, o_.dialect);
      // A relation that is too wide is still read and kept, so its texts are checked and the
      // reader gets past its block to the next header.
      if (t.s.cols.size() > kMaxSqlColumns) {
        findings_.add(
            "width",
            finding{t.line, 1, severity::error,
                    "a relation of " + std::to_string(t.s.cols.size()) + " attributes",
                    "SQL tables take at most " + std::to_string(kMaxSqlColumns) + " columns"});
      }
      // The table is not yet in the list, so the list's size is this table's own index.
      t.file = csv_file_name(t.s.name, into_.tables.size());
      read_data_lines(in, t);
      findings_.end_scope("the records of " + quoted(t.s.name));
      into_.tables.push_back(std::move(t));
    }
  }

 private:
  void read_data_lines(line_reader& in, sql_table& t) {
    std::string csv;
    // Sends an empty first piece, so that a relation without records still gets a file for the
    // bulk load to open.
    if (o_.csv) write_csv(t.file, csv);
    t.s.surely_empty = true;
    for (;;) {
      const std::string_view line = in.next();
      // An empty line ends the block; if it comes first, surely_empty stays true.
      if (line.empty()) break;
      t.s.surely_empty = false;
      std::string_view rest = line;
      bool zero_byte = false;
      for (const sql_column& c : t.s.cols) {
        const std::string_view f = next_field(rest);
        const field_value v = value_of_field(f, c.is_char);
        if (v.is_char) {
          if (!dialect_holds_text(o_.dialect, o_.csv, v.text)) {
            unfit_text(in.line_number(), line, f);
          }
          zero_byte = zero_byte || v.text.find('\0') != std::string_view::npos;
          if (o_.csv) append_csv_text(csv, v.text);
        } else if (o_.csv) {
          append_number(csv, v.number);
        }
        if (o_.csv) csv += ',';
      }
      // A line is listed once however many of its fields hold a zero byte, and only the first
      // three such lines are kept.
      if (zero_byte && t.zero_byte_lines.size() < kShownZeroByteLines)
        t.zero_byte_lines.push_back(in.line_number());
      if (o_.csv) {
        // Each field has left a comma behind it, so the last one is removed. A record without
        // attributes has none to remove and writes the 0 that belongs in the kNothingColumn
        // column.
        if (t.s.cols.empty()) {
          csv += '0';
        } else {
          csv.pop_back();
        }
        csv += '\n';
        // Flushing happens only between lines, so a piece holds whole lines and may run past
        // kCsvPiece by part of one.
        if (csv.size() >= kCsvPiece) write_csv(t.file, csv);
      }
      if (in.eof()) break;
    }
    if (o_.csv && !csv.empty()) write_csv(t.file, csv);
  }

  // After a failure, or without a sink, the bytes are dropped but the buffer is still emptied. The
  // rest of the block is thus read and checked without the buffer growing.
  void write_csv(std::string_view file, std::string& bytes) {
    if (into_.csv_written && csv_ && !csv_(file, bytes)) into_.csv_written = false;
    bytes.clear();
  }

  void unfit_text(size_t line_number, std::string_view line, std::string_view field) {
    const std::string_view text = value_of_field(field, true).text;
    findings_.add("text", finding{line_number, offset_within(line, field) + 1, severity::error,
                                  "relalg stores the text " + quoted(text) + " here",
                                  unfit_reason(text, o_.dialect)});
  }

  const sql_options& o_;
  const csv_sink& csv_;
  finding_list& findings_;
  sql_tables& into_;
};

// Either kind of slash at the end of the folder is accepted, and an empty folder leaves the bare
// file name: "data" gives "data/1-R.csv".
std::string csv_path(const sql_table& t, const sql_options& o) {
  std::string dir = o.csv_dir;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir + t.file;
}

// The CSV file holds every data line's record; the table holds each once.
std::string bulk_load(const sql_table& t, const sql_options& o) {
  const std::string path = csv_path(t, o);
  std::string out;
  switch (o.dialect) {
    case sql_dialect::sqlite: {
      // The staging table must exist before .import: for a missing table the shell would take the
      // first line as column names. It is an ordinary table, so one left by an interrupted run is
      // dropped first.
      out += "DROP TABLE IF EXISTS s0;\nCREATE TABLE s0 (" + column_list(t.s, o.dialect) + ");\n";
      std::string quoted_path = "\"";
      for (const char c : path) {
        // The shell reads backslash escapes inside a double-quoted argument, so C:\d has to be
        // written as C:\\d.
        if (c == '"' || c == '\\') quoted_path += '\\';
        quoted_path += c;
      }
      out += ".import --csv " + quoted_path + "\" s0\n";
      out += "INSERT INTO " + t.s.from + " SELECT DISTINCT * FROM s0;\nDROP TABLE s0;\n";
      return out;
    }
    case sql_dialect::duckdb: {
      // DuckDB can select straight from the file, so no staging table is needed. With detection
      // off, the format and types must all be given here. The names c1, c2, ... serve only this
      // call, since the INSERT matches columns by position.
      out += "INSERT INTO " + t.s.from + " SELECT DISTINCT * FROM read_csv(" +
             text_literal(o.dialect, path) +
             ", header = false, auto_detect = false, delim = ',', quote = '\"', "
             "escape = '\"', new_line = '\\n', allow_quoted_nulls = false, columns = {";
      if (t.s.cols.empty()) out += "'c1': 'INTEGER'";
      for (size_t i = 0; i < t.s.cols.size(); ++i) {
        if (i > 0) out += ", ";
        out += "'c" + std::to_string(i + 1) + "': '" +
               (t.s.cols[i].is_char ? "VARCHAR" : "INTEGER") + "'";
      }
      out += "});\n";
      return out;
    }
    case sql_dialect::postgres:
      out += "CREATE TEMP TABLE s0 (" + column_list(t.s, o.dialect) + ");\n";
      // \copy is a psql command: it ends with its line, not with a semicolon, and reads the file
      // on the client's side. In this format an unquoted empty field is NULL and a quoted one is
      // the empty text, which is why texts are always quoted.
      out += "\\copy s0 FROM " + text_literal(o.dialect, path) + " WITH (FORMAT csv)\n";
      out += "INSERT INTO " + t.s.from + " SELECT DISTINCT * FROM s0;\nDROP TABLE s0;\n";
      return out;
  }
  return out;
}

// Writes the records in batches: 1200 of them make statements of 500, 500 and 200 rows. in_batch
// is 0 exactly when no statement is open, so an empty relation yields nothing and 1000 records
// leave no stray semicolon.
std::string inserts(const sql_table& t, const relation& rel, sql_dialect d) {
  std::string out;
  size_t in_batch = 0;
  for (const record& rec : rel.recs) {
    out += in_batch == 0 ? "INSERT INTO " + t.s.from + " VALUES\n  (" : ",\n  (";
    if (rec.empty()) out += '0';
    for (size_t k = 0; k < rec.size(); ++k) {
      if (k > 0) out += ", ";
      const _type& v = *rec[k];
      if (v.kind == kIntKind) {
        append_number(out, as_int(v).value);
      } else {
        out += text_literal(d, as_str(v).value);
      }
    }
    out += ')';
    if (++in_batch == kRowsPerInsert) {
      out += ";\n";
      in_batch = 0;
    }
  }
  if (in_batch > 0) out += ";\n";
  return out;
}

}  // namespace

// Names are compared without regard to ASCII case, so attributes A and a become A_1 and a_2. There
// are no reserved names and no extra test here.
void name_columns(step_shape& s, sql_dialect dialect) {
  std::vector<std::string_view> names;
  for (const sql_column& c : s.cols)
    names.push_back(c.name);
  const std::vector<std::string> sql = unique_sql_names(names, dialect, {}, nullptr, stable_column);
  for (size_t i = 0; i < sql.size(); ++i)
    s.cols[i].sql = sql[i];
}

std::string header_of(const step_shape& s) {
  std::string out = s.name + "(";
  for (size_t i = 0; i < s.cols.size(); ++i) {
    if (i > 0) out += ", ";
    out += s.cols[i].name;
    out += s.cols[i].is_char ? " char(" + std::to_string(s.cols[i].len) + ")" : " int";
  }
  return out + ")";
}

std::string name_map(const step_shape& s, std::string_view indent) {
  std::string out;
  for (const sql_column& c : s.cols) {
    if (c.sql == c.name) continue;
    out += indent;
    // The attribute's name goes through comment_text because a line break in it would end the
    // comment and leave the rest as SQL.
    out += "-- column " + c.sql + " holds the attribute " + comment_text(quoted(c.name)) + "\n";
  }
  return out;
}

void sql_tables::read(line_reader& in, const sql_options& options, const csv_sink& csv,
                      finding_list& findings) {
  block_reader(options, csv, findings, *this).read(in);
  // The views point into the tables' own names, so they are gathered only once the vector has
  // stopped growing.
  std::vector<std::string_view> names;
  for (const sql_table& t : tables)
    names.push_back(t.s.name);
  const std::vector<std::string> sql =
      unique_sql_names(names, options.dialect, {}, table_may_use, stable_table);
  for (size_t i = 0; i < tables.size(); ++i)
    tables[i].s.from = quote_identifier(sql[i]);
}

// Compares bytes exactly, so R and r are different relations here although their SQL names may not
// differ by case alone. The pointer is into `tables` and does not survive a change to that vector.
const sql_table* sql_tables::find(std::string_view name) const {
  for (const sql_table& t : tables) {
    if (t.s.name == name) return &t;
  }
  return nullptr;
}

std::string sql_tables::script(std::string_view input, const sql_options& options) const {
  std::string out;
  catalogue cat;
  if (!options.csv) {
    // The data as relalg stores it: the reader's own relations, each record once and in record
    // order.
    line_reader in(input);
    // Steps over the query line, so that read_relations starts at the same place as read() did.
    in.next();
    read_relations(in, cat);
  }
  for (size_t i = 0; i < tables.size(); ++i) {
    const sql_table& t = tables[i];
    out += "\n-- " + comment_text(header_of(t.s), kLongestSqlComment) + ", line " +
           std::to_string(t.line) + "\n";
    // Compares addresses, not names: a later table of the same name is still created and filled,
    // but find never returns it.
    if (find(t.s.name) != &t) {
      out += "-- (an earlier relation has this name: queries find only that one)\n";
    }
    out += name_map(t.s, "");
    if (!t.zero_byte_lines.empty() && options.dialect == sql_dialect::sqlite && !options.csv) {
      std::string lines;
      for (const size_t n : t.zero_byte_lines)
        lines += (lines.empty() ? "" : ", ") + std::to_string(n);
      out += "-- a text holds a zero byte (line " + lines +
             "): the table holds it whole, but the sqlite3 shell prints it only up to that "
             "byte\n";
    }
    out += "DROP TABLE IF EXISTS " + t.s.from + ";\n";
    out += "CREATE TABLE " + t.s.from + " (" + column_list(t.s, options.dialect) + ");\n";
    if (options.csv) {
      out += bulk_load(t, options);
    } else if (i < cat.relations.size()) {
      // Relies on relation i and table i coming from the same block; a table without a counterpart
      // is created but stays empty.
      out += inserts(t, *cat.relations[i], options.dialect);
    }
  }
  return out;
}

}  // namespace relalg
