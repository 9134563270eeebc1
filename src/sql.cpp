/*
 * Turns an input text of relations and one query into a SQL script for SQLite, DuckDB or
 * PostgreSQL. A first pass reads each relation's shape, checks its texts and, for CSV data,
 * streams the rows to the sink. Once all tables are named, the query tree is walked operands
 * first: a relation name stands for its table, and every other call becomes a named step of a WITH
 * chain built on the shapes of its operands. Problems found on the way gather in one list, and a
 * non-empty list means no script. The script's head is built after the query, because it depends
 * on the query's depth.
 */
#include "sql.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "catalogue.h"
#include "loader.h"
#include "numbers.h"
#include "reader.h"
#include "relation.h"
#include "sql_condition.h"
#include "sql_text.h"
#include "syntax.h"

namespace relalg {

namespace {

constexpr size_t kShownPerKind = 3;
// A new INSERT starts after this many rows: 1200 records give statements of 500, 500 and 200 rows.
constexpr size_t kRowsPerInsert = 500;
// A call's text longer than this shows its operand calls by their step names in its comment.
constexpr size_t kLongestShownCall = 120;
constexpr size_t kLongestComment = 240;
// That is 1,048,576 bytes. The size is tested after a whole row, so a piece may run over by part
// of one row.
constexpr size_t kCsvPiece = size_t{1} << 20;
// At most this many comment lines explain one step's condition.
constexpr size_t kMostNotes = 8;
// The one sql_column of a relation without attributes: SQL has no table without columns. It holds
// 0 in the one record such a relation may have.
constexpr std::string_view kNothing = "nothing";
// Every step this many calls deep is materialized: an engine that merges a chain of steps into
// one (SQLite does) would otherwise build an expression tree as deep as the query, and SQLite
// takes none deeper than 1000.
constexpr int kMaterializedEvery = 200;
// Queries nested deeper than this raise DuckDB's limit on the depth of an expression.
constexpr int kDeepForDuckdb = 100;

const char* dialect_name(sql_dialect d) {
  switch (d) {
    case sql_dialect::sqlite:
      return "SQLite";
    case sql_dialect::duckdb:
      return "DuckDB";
    case sql_dialect::postgres:
      return "PostgreSQL";
  }
  return "SQL";
}

// Text columns compare byte by byte, as relalg's texts do: SQLite's and DuckDB's default
// collation is binary; PostgreSQL's "C" is.
const char* text_type(sql_dialect d) {
  switch (d) {
    case sql_dialect::sqlite:
      return "TEXT";
    case sql_dialect::duckdb:
      return "VARCHAR";
    case sql_dialect::postgres:
      return "text COLLATE \"C\"";
  }
  return "TEXT";
}

// A relation as the query builds it, and where SQL finds it.
struct step_shape {
  std::string name;
  // Empty for a relation without attributes, although its table or step in SQL then has the one
  // column kNothing.
  std::vector<sql_column> cols;
  bool surely_empty = false;  // holds no record, whatever the data (the empty relation's kin)
  std::string from;           // a table's quoted name or a step's name
};

// Builds a name from the column's position: for i = 2 the name "a" gives "a_3", and a name SQL
// cannot take gives "col3". With the underscore the result is at most 63 bytes, which is as much
// of an identifier as PostgreSQL keeps.
std::string stable_column(std::string_view name, size_t i) {
  const std::string n = std::to_string(i + 1);
  if (sql_can_name(name) && name.size() + n.size() < 63) return std::string(name) + "_" + n;
  return "col" + n;
}

// The position alone makes the name, so two tables with the same relation name still get different
// ones, such as relation_1 and relation_2.
std::string stable_table(std::string_view, size_t i) {
  return "relation_" + std::to_string(i + 1);
}

// Step names are s1, s2, ...; no table may take such a name, nor one that SQLite keeps for
// itself.
bool table_may_use(std::string_view name) {
  // The first seven letters are folded to lower case before the test, so "SQLite_x" is refused
  // just like "sqlite_x".
  if (name.size() >= 7) {
    std::string head(name.substr(0, 7));
    for (char& c : head)
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (head == "sqlite_") return false;
  }
  // "S12" is refused because SQL names ignore case, while a lone "s" and "s1a" pass. The test also
  // covers s0, the staging table that bulk_load creates and drops.
  if (name.size() < 2 || (name[0] != 's' && name[0] != 'S')) return true;
  return !std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives the columns distinct SQL names and leaves the attribute names alone. It must run again
// whenever columns are picked, joined or renamed, since the names copied from an operand may then
// clash. The views in `names` stay valid because only `sql` is written.
void name_columns(step_shape& s) {
  std::vector<std::string_view> names;
  for (const sql_column& c : s.cols)
    names.push_back(c.name);
  const std::vector<std::string> sql = unique_sql_names(names, {}, nullptr, stable_column);
  for (size_t i = 0; i < sql.size(); ++i)
    s.cols[i].sql = sql[i];
}

// Attribute names and declared lengths do not count: R(a int) and S(b int) match, whereas a
// differing number of columns, or int against char at one position, does not.
bool same_kinds(const step_shape& a, const step_shape& b) {
  if (a.cols.size() != b.cols.size()) return false;
  for (size_t i = 0; i < a.cols.size(); ++i) {
    if (a.cols[i].is_char != b.cols[i].is_char) return false;
  }
  return true;
}

// relalg's header line for a relation of this shape.
std::string header_of(const step_shape& s) {
  // A relation R with an integer a and a character b of length 5 gives "R(a int, b char(5))".
  std::string out = s.name + "(";
  for (size_t i = 0; i < s.cols.size(); ++i) {
    if (i > 0) out += ", ";
    out += s.cols[i].name;
    out += s.cols[i].is_char ? " char(" + std::to_string(s.cols[i].len) + ")" : " int";
  }
  return out + ")";
}

// Shows kinds without names or lengths, because same_kinds, whose failure this text explains,
// looks at nothing else.
std::string kinds_of(const step_shape& s) {
  std::string out = quoted(s.name) + " (";
  for (size_t i = 0; i < s.cols.size(); ++i) {
    if (i > 0) out += ", ";
    out += s.cols[i].is_char ? "char" : "int";
  }
  return out + ")";
}

// Comment lines that say which sql_column holds which attribute where SQL could not take its name.
std::string name_map(const step_shape& s, std::string_view indent) {
  std::string out;
  for (const sql_column& c : s.cols) {
    if (c.sql == c.name) continue;
    out += indent;
    out += "-- column " + c.sql + " holds the attribute " + comment_text(quoted(c.name)) + "\n";
  }
  return out;
}

void append_number(std::string& out, int32_t n) {
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room.
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

// One relation of the input. Its index in tables_ must equal its index in the catalogue, since
// tables_sql pairs the two by position to write the rows.
struct table {
  step_shape s;
  size_t line = 0;  // of the header
  std::string file;
};

// Holds the state of one translation and is meant for a single run: tables, steps and the query
// text are appended to and not reset. It keeps a view of the input and references to the options
// and the sink, so all three must outlive it.
class translator {
 public:
  translator(std::string_view input, const sql_options& options, const csv_sink& csv)
      : input_(input), o_(options), csv_(csv), findings_(kShownPerKind) {}

  sql_translation run() {
    sql_translation result;
    line_reader in(input_);
    line_ = in.next();
    read_blocks(in);
    // A failed write ends the run at once, with neither a script nor findings in the result.
    if (!csv_ok_) {
      result.csv_written = false;
      return result;
    }
    name_tables();
    // Removes the spaces but remembers where each remaining byte stood, so that findings can point
    // into the file. In "union( R, S )" the R is byte 6 of query_ and column 8 of the line.
    for (size_t i = 0; i < line_.size(); ++i) {
      if (line_[i] == ' ') continue;
      query_ += line_[i];
      column_.push_back(i + 1);
    }
    // Must come before head(), which reads deepest_, and after name_tables(), whose table names
    // the steps refer to.
    const std::string query = translate_query();
    result.findings = findings_.take();
    // With findings there is no script, though in CSV mode the sink has already received the data.
    if (!result.findings.empty()) return result;
    result.script = head() + tables_sql() + query;
    return result;
  }

 private:
  // ---- Relations ----

  // The blocks as the reader finds them: each header's schema, and each data line's values,
  // cut as the reader cuts them, checked against what the dialect holds and, for CSV data,
  // written out.
  void read_blocks(line_reader& in) {
    std::string_view header;
    // Each round consumes one header and its data lines up to the empty line, so the next search
    // starts behind the block. The loop also stops once the sink has failed.
    while (csv_ok_ && find_header(in, header) == header_search::found) {
      table t;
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
      name_columns(t.s);
      if (t.s.cols.size() > kMaxSqlColumns) {
        findings_.add(
            "width",
            finding{t.line, 1, severity::error,
                    "a relation of " + std::to_string(t.s.cols.size()) + " attributes",
                    "SQL tables take at most " + std::to_string(kMaxSqlColumns) + " columns"});
      }
      // tables_.size() is still this relation's own index, because the relation is added at the
      // end of the round.
      t.file = csv_file_name(t.s.name, tables_.size());
      read_data_lines(in, t);
      findings_.end_scope("the records of " + quoted(t.s.name));
      tables_.push_back(std::move(t));
    }
  }

  // The leading number keeps file names distinct even when relations share a name. The second
  // relation gives "2-R.csv" if it is called R, and plain "2.csv" if its name is empty, longer
  // than 40 bytes or holds anything but ASCII letters, digits and underscores.
  static std::string csv_file_name(std::string_view name, size_t i) {
    std::string file = std::to_string(i + 1);
    const bool plain =
        !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_';
        });
    if (plain) file += "-" + std::string(name);
    return file + ".csv";
  }

  void read_data_lines(line_reader& in, const table& t) {
    std::string csv;
    // This first call passes no bytes, so the sink hears of the file even when the relation has no
    // data lines.
    if (o_.csv) write_csv(t.file, csv);
    for (;;) {
      const std::string_view line = in.next();
      if (line.empty()) break;
      std::string_view rest = line;
      for (const sql_column& c : t.s.cols) {
        const std::string_view f = next_field(rest);
        // Texts are checked in both modes. Numbers are parsed here for CSV alone; otherwise the
        // rows come later from the catalogue.
        if (c.is_char) {
          const std::string_view text = unquote(f);
          if (!dialect_holds_text(o_.dialect, o_.csv, text)) unfit_text(in.line_number(), line, f);
          if (o_.csv) append_csv_text(csv, text);
        } else if (o_.csv) {
          append_number(csv, parse_int(f));
        }
        if (o_.csv) csv += ',';
      }
      if (o_.csv) {
        // A row without attributes is written as the 0 of the kNothing column, to match the table
        // that column_list declares.
        if (t.s.cols.empty()) {
          csv += '0';
        } else {
          // Every value was followed by a comma; the last one goes.
          csv.pop_back();
        }
        csv += '\n';
        if (csv.size() >= kCsvPiece) write_csv(t.file, csv);
      }
      // Tested after the line has been handled, so a last line with no empty line behind it still
      // counts.
      if (in.eof()) break;
    }
    if (o_.csv && !csv.empty()) write_csv(t.file, csv);
  }

  // Hands one piece to the sink and empties the buffer whether or not that worked. After the first
  // failure the sink is not called again, and without a sink the bytes are dropped and the run
  // goes on.
  void write_csv(std::string_view file, std::string& bytes) {
    if (csv_ok_ && csv_ && !csv_(file, bytes)) csv_ok_ = false;
    bytes.clear();
  }

  // Why a text cannot stand in the script as it is.
  std::string unfit_reason(std::string_view text) const {
    // Whatever holds no zero byte is reported as broken UTF-8, so a further ground for refusal in
    // dialect_holds_text would need its own branch here.
    if (text.find('\0') != std::string_view::npos) {
      return std::string("it holds a zero byte, which ") +
             (o_.dialect == sql_dialect::sqlite ? "a CSV file for SQLite"
                                                : dialect_name(o_.dialect)) +
             " cannot hold in a text";
    }
    return std::string("it is not UTF-8, and ") + dialect_name(o_.dialect) + "'s texts must be";
  }

  // `field` must be a view into `line`, because the column comes from the distance between their
  // starts: a field at offset 4 is reported at column 5.
  void unfit_text(size_t line_number, std::string_view line, std::string_view field) {
    const std::string_view text = unquote(field);
    findings_.add(
        "text",
        finding{line_number, static_cast<size_t>(field.data() - line.data()) + 1, severity::error,
                "relalg stores the text " + quoted(text) + " here", unfit_reason(text)});
  }

  // Runs once all blocks are read, since the names are made distinct across the whole set. walk
  // copies a table's shape together with `from`, so the quoted name has to be in place before the
  // query is translated.
  void name_tables() {
    std::vector<std::string_view> names;
    for (const table& t : tables_)
      names.push_back(t.s.name);
    const std::vector<std::string> sql = unique_sql_names(names, {}, table_may_use, stable_table);
    for (size_t i = 0; i < tables_.size(); ++i)
      tables_[i].s.from = quote_identifier(sql[i]);
  }

  std::string head() const {
    std::string out = "-- relalg-sql: a query and its relations, for ";
    out += dialect_name(o_.dialect);
    out +=
        ". The last statement gives relalg's result:\n"
        "-- the same records, each once, in relalg's record order.\n";
    // The script's bytes are then read as UTF-8, and a backslash inside an ordinary text literal
    // stands for itself, whatever the session's defaults are.
    if (o_.dialect == sql_dialect::postgres) {
      out += "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n";
    }
    if (o_.dialect == sql_dialect::duckdb && deepest_ > kDeepForDuckdb) {
      // DuckDB binds a chain of steps as one expression, which its default limit cuts short.
      out += "SET max_expression_depth TO " + std::to_string(4 * kMaxQueryDepth + 1000) + ";\n";
    }
    return out;
  }

  // Serves both the real table and the staging table s0, which keeps their columns in the same
  // order and lets bulk_load copy with SELECT *.
  std::string column_list(const step_shape& s) const {
    std::string out;
    if (s.cols.empty()) return quote_identifier(kNothing) + " INTEGER";
    for (size_t i = 0; i < s.cols.size(); ++i) {
      if (i > 0) out += ", ";
      out += quote_identifier(s.cols[i].sql);
      out += ' ';
      out += s.cols[i].is_char ? text_type(o_.dialect) : "INTEGER";
    }
    return out;
  }

  std::string tables_sql() {
    std::string out;
    // Declared outside the block below so that it lives until the function returns, as the loop
    // still reads the catalogue.
    std::unique_ptr<catalogue_scope> scope;
    if (!o_.csv) {
      // The data as relalg stores it: the reader's own relations, each record once and in
      // record order.
      scope = std::make_unique<catalogue_scope>();
      line_reader in(input_);
      // Skips the query line; the relations start after it.
      in.next();
      read_relations(in);
    }
    for (size_t i = 0; i < tables_.size(); ++i) {
      const table& t = tables_[i];
      out += "\n-- " + comment_text(header_of(t.s), kLongestComment) + ", line " +
             std::to_string(t.line) + "\n";
      if (find_table(t.s.name) != &t) {
        out += "-- (an earlier relation has this name: queries find only that one)\n";
      }
      out += name_map(t.s, "");
      // Replaces a table of that name left in the database, so the script can be run repeatedly.
      out += "DROP TABLE IF EXISTS " + t.s.from + ";\n";
      out += "CREATE TABLE " + t.s.from + " (" + column_list(t.s) + ");\n";
      if (o_.csv) {
        out += bulk_load(t);
      } else if (i < r.size()) {
        out += inserts(t, *r[i]);
      }
    }
    return out;
  }

  // An empty directory gives the bare file name; "out" and "out/" both give "out/1-R.csv".
  std::string csv_path(const table& t) const {
    std::string dir = o_.csv_dir;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir + t.file;
  }

  // The CSV file holds every data line's record; the table holds each once.
  std::string bulk_load(const table& t) const {
    const std::string path = csv_path(t);
    std::string out;
    switch (o_.dialect) {
      case sql_dialect::sqlite: {
        // .import is a command of the sqlite3 shell, so the script has to run there. The staging
        // table takes all rows, its INTEGER columns turn the digits into numbers, and DISTINCT
        // then drops the repeated records.
        out += "DROP TABLE IF EXISTS s0;\nCREATE TABLE s0 (" + column_list(t.s) + ");\n";
        std::string quoted_path = "\"";
        // Inside double quotes the shell reads a backslash as an escape, so backslashes and quotes
        // are doubled up with one: C:\d is written as C:\\d.
        for (const char c : path) {
          if (c == '"' || c == '\\') quoted_path += '\\';
          quoted_path += c;
        }
        out += ".import --csv " + quoted_path + "\" s0\n";
        out += "INSERT INTO " + t.s.from + " SELECT DISTINCT * FROM s0;\nDROP TABLE s0;\n";
        return out;
      }
      case sql_dialect::duckdb: {
        // DuckDB reads the file inside the query, so no staging table is needed. The column types
        // are given rather than detected, which keeps digits in a character column as text, and a
        // quoted empty field stays an empty text instead of becoming NULL.
        out += "INSERT INTO " + t.s.from + " SELECT DISTINCT * FROM read_csv(" +
               text_literal(o_.dialect, path) +
               ", header = false, auto_detect = false, delim = ',', quote = '\"', "
               "escape = '\"', allow_quoted_nulls = false, columns = {";
        if (t.s.cols.empty()) out += "'c1': 'INTEGER'";
        // The names c1, c2 and so on serve this call alone, since the INSERT matches columns by
        // position.
        for (size_t i = 0; i < t.s.cols.size(); ++i) {
          if (i > 0) out += ", ";
          out += "'c" + std::to_string(i + 1) + "': '" +
                 (t.s.cols[i].is_char ? "VARCHAR" : "INTEGER") + "'";
        }
        out += "});\n";
        return out;
      }
      case sql_dialect::postgres:
        // \copy is a psql command that reads the file on the client's side and has to stay on one
        // line.
        out += "CREATE TEMP TABLE s0 (" + column_list(t.s) + ");\n";
        out += "\\copy s0 FROM " + text_literal(o_.dialect, path) + " WITH (FORMAT csv)\n";
        out += "INSERT INTO " + t.s.from + " SELECT DISTINCT * FROM s0;\nDROP TABLE s0;\n";
        return out;
    }
    return out;
  }

  std::string inserts(const table& t, const relation& rel) const {
    std::string out;
    size_t in_batch = 0;
    // The record set is iterated in ascending order without duplicates, so the rows need no
    // DISTINCT. in_batch is 0 exactly when no statement is open.
    for (const record& rec : rel.recs) {
      out += in_batch == 0 ? "INSERT INTO " + t.s.from + " VALUES\n  (" : ",\n  (";
      if (rec.empty()) out += '0';
      for (size_t k = 0; k < rec.size(); ++k) {
        if (k > 0) out += ", ";
        const _type& v = *rec[k];
        if (v.kind == kIntKind) {
          append_number(out, as_int(v).value);
        } else {
          out += text_literal(o_.dialect, as_str(v).value);
        }
      }
      out += ')';
      if (++in_batch == kRowsPerInsert) {
        out += ";\n";
        in_batch = 0;
      }
    }
    // Ends a statement that did not fill up. After exactly 500 records the loop has already ended
    // it, and an empty relation writes none.
    if (in_batch > 0) out += ";\n";
    return out;
  }

  // The first relation of a name wins. The pointer stays valid because tables_ no longer grows
  // once the blocks are read.
  const table* find_table(std::string_view name) const {
    for (const table& t : tables_) {
      if (t.s.name == name) return &t;
    }
    return nullptr;
  }

  // ---- The query ----

  size_t column_at(size_t at) const { return at < column_.size() ? column_[at] : line_.size() + 1; }

  // `at` is an offset into query_, which column_at turns back into a column of the file's first
  // line; an offset past the end points just behind that line. The count lets translate_query tell
  // whether a refusal has already been made.
  void refuse(std::string_view kind, size_t at, std::string text, std::string note) {
    ++query_refusals_;
    findings_.add(kind,
                  finding{1, column_at(at), severity::error, std::move(text), std::move(note)});
  }

  std::string translate_query() {
    const std::unique_ptr<query_node> root = parse_query(query_);
    const step_shape s = walk(*root);
    std::string out = "\n-- the query: " + comment_text(line_, kLongestComment) + "\n";
    // An empty result that follows from a refusal already made says nothing new.
    if (s.cols.empty() && query_refusals_ == 0) {
      refuse("no attributes", 0, "the result has no attributes",
             "relalg's result is " + quoted(header_of(s)) +
                 ", and every SQL query gives at least one column");
    }
    findings_.end_scope("the query");
    // A refusal stands whenever this is reached, so run does not use the text.
    if (s.cols.empty()) return out;
    // A query that is just a relation's name makes no step and selects straight from the table.
    if (!steps_.empty()) {
      out += "WITH\n";
      for (size_t i = 0; i < steps_.size(); ++i)
        out += steps_[i] + (i + 1 < steps_.size() ? ",\n" : "\n");
    }
    out += "-- relalg's result: " + comment_text(header_of(s), kLongestComment) + "\n";
    bool plain = true;
    std::string list;
    for (size_t i = 0; i < s.cols.size(); ++i) {
      const sql_column& c = s.cols[i];
      if (i > 0) list += ", ";
      list += quote_identifier(c.sql);
      if (c.sql == c.name) continue;
      plain = false;
      // Gives the result relalg's own attribute name back, even if two columns then share it;
      // inside the steps they had to differ.
      if (sql_can_name(c.name)) {
        list += " AS " + quote_identifier(c.name);
      } else {
        out += "-- column " + c.sql + " is the attribute " + comment_text(quoted(c.name)) +
               ", a name SQL cannot give a column\n";
      }
    }
    // Sorting by position stays unambiguous when result columns share a name. It compares the
    // first column first, then the second, as the record order does.
    out += "SELECT " + (plain ? std::string("*") : list) + " FROM " + s.from + "\nORDER BY ";
    for (size_t i = 0; i < s.cols.size(); ++i)
      out += (i > 0 ? ", " : "") + std::to_string(i + 1);
    out += ";\n";
    return out;
  }

  // The call's text for its step's comment; a long one shows its operand calls by their steps.
  std::string shown_call(const query_node& n, const step_shape* left,
                         const step_shape* right) const {
    const piece& text = n.what.text;
    // A piece without a place in the query cannot be cut at its operands' offsets, so it is shown
    // as it is.
    if (text.text.size() <= kLongestShownCall || text.at == kNowhere) {
      return comment_text(text.text, kLongestComment);
    }
    std::string shown;
    size_t from = 0;
    const std::pair<const query_node*, const step_shape*> operands[] = {{n.left.get(), left},
                                                                        {n.right.get(), right}};
    for (const auto& [child, s] : operands) {
      // Relation names stay as written, as they have no step to stand for them.
      if (child == nullptr || s == nullptr || child->what.kind == call_kind::name) continue;
      const piece& p = child->what.text;
      // Operands must come in text order without overlapping; one that starts before the part
      // already copied is left in place.
      if (p.at == kNowhere || p.at < text.at + from) continue;
      // Offsets become relative to this call. With the call at 10 and a 200-byte operand at 16,
      // bytes 0 to 5 are copied, the step's name follows, and copying resumes at byte 206.
      const size_t pos = p.at - text.at;
      shown += text.text.substr(from, pos - from);
      shown += s->from;
      from = pos + p.text.size();
    }
    // The bound keeps substr from throwing if an operand reaches past the end of the text.
    shown += text.text.substr(std::min(from, text.text.size()));
    return comment_text(shown, kLongestComment);
  }

  void add_step(const query_node& n, const step_shape* left, const step_shape* right,
                const std::vector<std::string>& notes, const std::string& body, step_shape& s) {
    // The operands have added their steps by now, so a step refers to tables and lower-numbered
    // steps, as a WITH chain requires.
    s.from = "s" + std::to_string(steps_.size() + 1);
    std::string step = "  -- " + shown_call(n, left, right) + "\n";
    for (const std::string& note : notes)
      step += "  -- " + comment_text(note) + "\n";
    // Only a step that names its columns anew says which holds which.
    const bool renames =
        n.what.kind == call_kind::operation &&
        (n.what.op == operator_kind::project || n.what.op == operator_kind::rename ||
         n.what.op == operator_kind::product);
    if (renames) step += name_map(s, "  ");
    step += "  " + s.from + " AS " + (n.depth % kMaterializedEvery == 0 ? "MATERIALIZED " : "") +
            "(" + body + ")";
    steps_.push_back(std::move(step));
  }

  // Stands for relalg's empty relation. SQL sees one column and no rows, while the returned shape
  // has no columns at all; surely_empty lets the operations above it avoid a needless schema
  // refusal.
  step_shape empty_step(const query_node& n, std::string why) {
    step_shape s;
    s.surely_empty = true;
    add_step(n, nullptr, nullptr, {std::move(why)},
             "SELECT 0 AS " + quote_identifier(kNothing) + " WHERE FALSE", s);
    return s;
  }

  // Translates the operands first, then adds this call's own step and returns its shape, with
  // `from` telling the caller what to select from.
  step_shape walk(const query_node& n) {
    deepest_ = std::max(deepest_, n.depth);
    const call& c = n.what;
    switch (c.kind) {
      case call_kind::too_deep:
        return empty_step(n, "nested more than " + std::to_string(kMaxQueryDepth) +
                                 " calls deep: relalg writes \"query nested too deeply\" and "
                                 "uses the empty relation");
      case call_kind::unknown:
        return empty_step(n, quoted(c.word.text) +
                                 " is no operator: relalg writes \"debug please\" and uses the "
                                 "empty relation");
      case call_kind::name:
        // The shape is copied with the table's quoted name in `from`, and no step is added.
        if (const table* t = find_table(c.text.text)) return t->s;
        return empty_step(n, "no relation is named " + quoted(c.text.text) +
                                 ": relalg writes \"relation named >>...<< not found\" and uses "
                                 "the empty relation");
      case call_kind::operation:
        break;
    }
    const step_shape left = walk(*n.left);
    // Without a right operand the left shape stands in, which gives relalg's doubled use when a
    // comma is missing. shown_right stays null, so the step's comment does not show an operand
    // twice.
    const step_shape right = n.right != nullptr ? walk(*n.right) : left;
    const step_shape* shown_right = n.right != nullptr ? &right : nullptr;
    step_shape s;
    std::vector<std::string> notes;
    std::string body;
    const std::string both = "without a ',' relalg uses " + quoted(c.left.text) + " twice";
    switch (c.op) {
      case operator_kind::select:
        // The copy keeps the left columns and their SQL names; add_step replaces `from` with the
        // new step's name.
        s = left;
        if (!c.has_comma)
          notes.push_back("without a ',' the condition is " + quoted(c.right.text) + " too");
        body = "SELECT * FROM " + left.from + where(c.right, left, notes);
        break;
      case operator_kind::project:
        s = project(c, left, notes, body);
        break;
      case operator_kind::rename:
        s = rename(c, left, body);
        break;
      case operator_kind::product:
        s = product(c, left, right, notes, body);
        break;
      case operator_kind::unionn:
        s = left;
        s.surely_empty = left.surely_empty && right.surely_empty;
        if (!c.has_comma) {
          notes.push_back(both + ": the union is its operand");
          body = "SELECT * FROM " + left.from;
        } else if (right.surely_empty) {
          // Tested before the schemas, because the empty relation has no columns and would
          // otherwise be refused as a mismatch.
          notes.push_back("the right operand holds no record: the union is the left one");
          body = "SELECT * FROM " + left.from;
        } else if (!same_kinds(left, right)) {
          // The body stays empty here; the refusal keeps the script from being produced.
          refuse("schemas", c.word.at,
                 "'union' of relations with different schemas: " + kinds_of(left) + " and " +
                     kinds_of(right),
                 "relalg's result holds the records of both as they are, under the left "
                 "relation's schema, which no SQL table can hold");
        } else {
          // UNION matches columns by position and takes the left side's names, so the shape copied
          // from the left fits. It also drops records found on both sides, which keeps the step a
          // set.
          body = "SELECT * FROM " + left.from + " UNION SELECT * FROM " + right.from;
        }
        break;
      case operator_kind::minuss:
        s = left;
        s.surely_empty = left.surely_empty || !c.has_comma;
        if (!c.has_comma) {
          notes.push_back(both + ": no record is left");
          // Keeps the columns for the steps above while giving no rows.
          body = "SELECT * FROM " + left.from + " WHERE FALSE";
        } else if (!same_kinds(left, right)) {
          notes.push_back(
              "the operands' schemas differ: no record of the right one can equal "
              "one of the left one");
          body = "SELECT * FROM " + left.from;
        } else {
          body = "SELECT * FROM " + left.from + " EXCEPT SELECT * FROM " + right.from;
        }
        break;
    }
    if (s.cols.size() > kMaxSqlColumns) {
      refuse("width", c.word.at,
             quoted(c.word.text) + " gives " + std::to_string(s.cols.size()) + " attributes",
             "SQL engines take at most " + std::to_string(kMaxSqlColumns) + " columns");
    }
    add_step(n, &left, shown_right, notes, body, s);
    return s;
  }

  step_shape project(const call& c, const step_shape& left, std::vector<std::string>& notes,
                     std::string& body) {
    step_shape s;
    s.name = "projection of " + left.name;
    s.surely_empty = left.surely_empty;
    std::vector<size_t> picked;
    // Each name picks the first attribute that bears it, in the order asked for and as often as
    // asked. From (a, b), the names b, x, b pick column 1 twice and leave a note about x.
    for (const piece& p : c.names) {
      bool found = false;
      for (size_t i = 0; i < left.cols.size() && !found; ++i) {
        if (left.cols[i].name != p.text) continue;
        picked.push_back(i);
        s.cols.push_back(left.cols[i]);
        found = true;
      }
      if (!found) notes.push_back(quoted(p.text) + " names no attribute: relalg leaves it out");
    }
    // The copied SQL names may repeat after a double pick, so they are made distinct before the
    // list below compares old with new.
    name_columns(s);
    std::string list;
    for (size_t k = 0; k < picked.size(); ++k) {
      if (k > 0) list += ", ";
      list += quote_identifier(left.cols[picked[k]].sql);
      if (left.cols[picked[k]].sql != s.cols[k].sql)
        list += " AS " + quote_identifier(s.cols[k].sql);
    }
    if (picked.empty()) {
      notes.push_back("no attribute is left: one empty record when the operand has any");
      list = "0 AS " + quote_identifier(kNothing);
    }
    // Dropping columns can make records equal. The DISTINCT restores the set that later steps
    // count on, since select, rename and product do not remove duplicates themselves.
    body = "SELECT DISTINCT " + list + " FROM " + left.from;
    return s;
  }

  step_shape rename(const call& c, const step_shape& left, std::string& body) {
    step_shape s = left;
    s.name = std::string(c.new_name.text);
    // Names apply by position: with three columns and two names the third keeps its own, and
    // surplus names are ignored.
    for (size_t i = 0; i < s.cols.size() && i < c.names.size(); ++i)
      s.cols[i].name = std::string(c.names[i].text);
    name_columns(s);
    std::string list;
    bool same = true;
    for (size_t i = 0; i < s.cols.size(); ++i) {
      if (i > 0) list += ", ";
      list += quote_identifier(left.cols[i].sql);
      if (left.cols[i].sql == s.cols[i].sql) continue;
      same = false;
      list += " AS " + quote_identifier(s.cols[i].sql);
    }
    // The star also serves a relation without attributes, where the list is empty and the kNothing
    // column has to pass through.
    body = "SELECT " + (same ? std::string("*") : list) + " FROM " + left.from;
    return s;
  }

  step_shape product(const call& c, const step_shape& left, const step_shape& right,
                     std::vector<std::string>& notes, std::string& body) {
    step_shape s;
    s.name = "product of " + left.name + " and " + right.name;
    s.surely_empty = left.surely_empty || right.surely_empty;
    s.cols = left.cols;
    s.cols.insert(s.cols.end(), right.cols.begin(), right.cols.end());
    // Both sides may use the same SQL names, most plainly when a relation is paired with itself,
    // so the joined columns are named afresh.
    name_columns(s);
    if (!c.has_comma)
      notes.push_back("without a ',' relalg uses " + quoted(c.left.text) + " twice");
    if (s.cols.empty() && !c.has_comma) {
      // At most one empty record, paired with itself.
      body = "SELECT * FROM " + left.from;
      return s;
    }
    std::string list;
    size_t k = 0;
    // k runs on across both sides, in step with s.cols: with two left columns the first right one
    // is s.cols[2]. A side without attributes adds nothing to the list, yet its one row or none
    // still decides whether the join has rows.
    for (const auto& [side, alias] : {std::pair{&left, "l."}, std::pair{&right, "r."}}) {
      for (const sql_column& col : side->cols) {
        if (k > 0) list += ", ";
        list += alias + quote_identifier(col.sql);
        if (col.sql != s.cols[k].sql) list += " AS " + quote_identifier(s.cols[k].sql);
        ++k;
      }
    }
    if (s.cols.empty()) list = "l." + quote_identifier(kNothing);
    body = "SELECT " + list + " FROM " + left.from + " AS l CROSS JOIN " + right.from + " AS r";
    return s;
  }

  // ---- Conditions ----

  std::string where(const piece& text, const step_shape& s, std::vector<std::string>& notes) {
    // Problems become refusals and explanations go to the step's notes, while the expression is
    // returned in either case.
    sql_where w = translate_condition(text, s.cols, o_.dialect);
    for (const piece& literal : w.unfit_literals) {
      const std::string_view t = unquote(literal.text);
      refuse("literal", literal.at, "relalg compares with the text " + quoted(t) + " here",
             unfit_reason(t));
    }
    if (w.nesting > kMaxSqlNesting) {
      refuse("condition depth", text.at,
             "the condition nests " + std::to_string(w.nesting) + " levels deep in SQL",
             "SQL parsers take about " + std::to_string(kMaxSqlNesting) +
                 " levels of parentheses (SQLite's a little more than forty)");
    }
    if (w.notes.size() > kMostNotes) {
      // Counted before the list is cut: 11 notes leave 8 and a last line saying "and 3 more like
      // these".
      const size_t more = w.notes.size() - kMostNotes;
      w.notes.resize(kMostNotes);
      w.notes.push_back("and " + std::to_string(more) + " more like these");
    }
    notes.insert(notes.end(), w.notes.begin(), w.notes.end());
    return " WHERE " + w.expression;
  }

  // Read a second time by tables_sql when the data goes into the script itself.
  std::string_view input_;
  const sql_options& o_;
  const csv_sink& csv_;
  // Turns false at the first failed write and stays so.
  bool csv_ok_ = true;
  finding_list findings_;
  std::vector<table> tables_;
  std::string_view line_;       // the query line as it stands in the file
  std::string query_;           // the query as relalg evaluates it: spaces removed
  std::vector<size_t> column_;  // the file sql_column of each byte of query_
  // One finished WITH entry each, without the separating comma; the count also gives the next step
  // its number.
  std::vector<std::string> steps_;
  size_t query_refusals_ = 0;
  int deepest_ = 0;  // the deepest call of the query
};

}  // namespace

// Uses a fresh translator for every call, so nothing carries over from one translation to the
// next.
sql_translation translate_to_sql(std::string_view input, const sql_options& options,
                                 const csv_sink& csv) {
  return translator(input, options, csv).run();
}

}  // namespace relalg
