#include "sql.h"

#include <algorithm>
#include <memory>

#include "memory.h"
#include "messages.h"
#include "sql_condition.h"
#include "sql_tables.h"
#include "syntax.h"

namespace relalg {

namespace {

constexpr size_t kShownPerKind = 3;
// A call's text longer than this shows its operand calls by their step names in its comment.
constexpr size_t kLongestShownCall = 120;
// At most this many comment lines explain one step's condition.
constexpr size_t kMostNotes = 8;
// Every step this many calls deep is materialized: an engine that merges a chain of steps into
// one (SQLite does) would otherwise build an expression tree as deep as the query, and SQLite
// takes none deeper than 1000.
constexpr int kMaterializedEvery = 200;
// Queries nested deeper than this raise DuckDB's limit on the depth of an expression.
constexpr int kDeepForDuckdb = 100;

bool same_kinds(const step_shape& a, const step_shape& b) {
  if (a.cols.size() != b.cols.size()) return false;
  for (size_t i = 0; i < a.cols.size(); ++i) {
    if (a.cols[i].is_char != b.cols[i].is_char) return false;
  }
  return true;
}

std::string kinds_of(const step_shape& s) {
  std::string out = quoted(s.name) + " (";
  for (size_t i = 0; i < s.cols.size(); ++i) {
    if (i > 0) out += ", ";
    out += s.cols[i].is_char ? "char" : "int";
  }
  return out + ")";
}

class translator {
 public:
  translator(std::string_view input, const sql_options& options, const csv_sink& csv)
      : input_(input), o_(options), csv_(csv), findings_(kShownPerKind) {}

  sql_translation run() {
    sql_translation result;
    line_reader in(input_);
    line_ = in.next();
    tables_.read(in, o_, csv_, findings_);
    if (!tables_.csv_written) {
      result.csv_written = false;
      return result;
    }
    for (size_t i = 0; i < line_.size(); ++i) {
      if (line_[i] == ' ') continue;
      query_ += line_[i];
      column_.push_back(i + 1);
    }
    const std::string query = translate_query();
    result.findings = findings_.take();
    if (!result.findings.empty()) return result;
    result.script = head() + tables_.script(input_, o_) + query;
    return result;
  }

 private:
  std::string head() const {
    std::string out = "-- relalg-sql: a query and its relations, for ";
    out += dialect_name(o_.dialect);
    out +=
        ". The last statement gives relalg's result:\n"
        "-- the same records, each once, in relalg's record order.\n";
    if (o_.dialect == sql_dialect::postgres) {
      out += "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n";
    }
    if (o_.dialect == sql_dialect::duckdb && deepest_ > kDeepForDuckdb) {
      // DuckDB binds a chain of steps as one expression, which its default limit cuts short.
      out += "SET max_expression_depth TO " + std::to_string(4 * kMaxQueryDepth + 1000) + ";\n";
    }
    return out;
  }

  // ---- The query ----

  size_t column_at(size_t at) const { return at < column_.size() ? column_[at] : line_.size() + 1; }

  void refuse(std::string_view kind, size_t at, std::string text, std::string note) {
    ++query_refusals_;
    findings_.add(kind,
                  finding{1, column_at(at), severity::error, std::move(text), std::move(note)});
  }

  std::string translate_query() {
    const std::unique_ptr<query_node> root = parse_query(query_);
    const step_shape s = walk(*root);
    std::string out = "\n-- the query: " + comment_text(line_, kLongestSqlComment) + "\n";
    // An empty result that follows from a refusal already made says nothing new.
    if (s.cols.empty() && query_refusals_ == 0) {
      refuse("no attributes", 0, "the result has no attributes",
             "relalg's result is " + quoted(header_of(s)) +
                 ", and every SQL query gives at least one column");
    }
    findings_.end_scope("the query");
    if (s.cols.empty()) return out;
    if (!steps_.empty()) {
      out += "WITH\n";
      for (size_t i = 0; i < steps_.size(); ++i)
        out += steps_[i] + (i + 1 < steps_.size() ? ",\n" : "\n");
    }
    out += "-- relalg's result: " + comment_text(header_of(s), kLongestSqlComment) + "\n";
    bool plain = true;
    std::string list;
    for (size_t i = 0; i < s.cols.size(); ++i) {
      const sql_column& c = s.cols[i];
      if (i > 0) list += ", ";
      list += quote_identifier(c.sql);
      if (c.sql == c.name) continue;
      plain = false;
      if (sql_can_name(c.name)) {
        list += " AS " + quote_identifier(c.name);
      } else {
        out += "-- column " + c.sql + " is the attribute " + comment_text(quoted(c.name)) +
               ", a name SQL cannot give a column\n";
      }
    }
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
    if (text.text.size() <= kLongestShownCall || text.at == kNowhere) {
      return comment_text(text.text, kLongestSqlComment);
    }
    std::string shown;
    size_t from = 0;
    const std::pair<const query_node*, const step_shape*> operands[] = {{n.left.get(), left},
                                                                        {n.right.get(), right}};
    for (const auto& [child, s] : operands) {
      if (child == nullptr || s == nullptr || child->what.kind == call_kind::name) continue;
      const piece& p = child->what.text;
      if (p.at == kNowhere || p.at < text.at + from) continue;
      const size_t pos = p.at - text.at;
      shown += text.text.substr(from, pos - from);
      shown += s->from;
      from = pos + p.text.size();
    }
    shown += text.text.substr(std::min(from, text.text.size()));
    return comment_text(shown, kLongestSqlComment);
  }

  void add_step(const query_node& n, const step_shape* left, const step_shape* right,
                const std::vector<std::string>& notes, const std::string& body, step_shape& s) {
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

  step_shape empty_step(const query_node& n, std::string why) {
    step_shape s;
    s.surely_empty = true;
    add_step(n, nullptr, nullptr, {std::move(why)},
             "SELECT 0 AS " + quote_identifier(kNothingColumn) + " WHERE FALSE", s);
    return s;
  }

  step_shape walk(const query_node& n) {
    deepest_ = std::max(deepest_, n.depth);
    const call& c = n.what;
    switch (c.kind) {
      case call_kind::too_deep:
        return empty_step(n, "nested more than " + std::to_string(kMaxQueryDepth) +
                                 " calls deep: " + relalg_writes(messages::kQueryTooDeep) +
                                 " and uses the empty relation");
      case call_kind::unknown:
        return empty_step(n, quoted(c.word.text) +
                                 " is no operator: " + relalg_writes(messages::kDebugPlease) +
                                 " and uses the empty relation");
      case call_kind::name:
        if (const sql_table* t = tables_.find(c.text.text)) return t->s;
        return empty_step(n, "no relation is named " + quoted(c.text.text) +
                                 ": relalg writes \"relation named >>...<< not found\" and uses "
                                 "the empty relation");
      case call_kind::operation:
        break;
    }
    const step_shape left = walk(*n.left);
    const step_shape right = n.right != nullptr ? walk(*n.right) : left;
    const step_shape* shown_right = n.right != nullptr ? &right : nullptr;
    step_shape s;
    std::vector<std::string> notes;
    std::string body;
    const std::string both = "without a ',' relalg uses " + quoted(c.left.text) + " twice";
    switch (c.op) {
      case operator_kind::select:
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
          notes.push_back("the right operand holds no record: the union is the left one");
          body = "SELECT * FROM " + left.from;
        } else if (!same_kinds(left, right)) {
          refuse("schemas", c.word.at,
                 "'union' of relations with different schemas: " + kinds_of(left) + " and " +
                     kinds_of(right),
                 "relalg's result holds the records of both as they are, under the left "
                 "relation's schema, which no SQL table can hold");
        } else {
          body = "SELECT * FROM " + left.from + " UNION SELECT * FROM " + right.from;
        }
        break;
      case operator_kind::minuss:
        s = left;
        s.surely_empty = left.surely_empty || !c.has_comma;
        if (!c.has_comma) {
          notes.push_back(both + ": no record is left");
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
      list = "0 AS " + quote_identifier(kNothingColumn);
    }
    body = "SELECT DISTINCT " + list + " FROM " + left.from;
    return s;
  }

  step_shape rename(const call& c, const step_shape& left, std::string& body) {
    step_shape s = left;
    s.name = std::string(c.new_name.text);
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
    for (const auto& [side, alias] : {std::pair{&left, "l."}, std::pair{&right, "r."}}) {
      for (const sql_column& col : side->cols) {
        if (k > 0) list += ", ";
        list += alias + quote_identifier(col.sql);
        if (col.sql != s.cols[k].sql) list += " AS " + quote_identifier(s.cols[k].sql);
        ++k;
      }
    }
    if (s.cols.empty()) list = "l." + quote_identifier(kNothingColumn);
    body = "SELECT " + list + " FROM " + left.from + " AS l CROSS JOIN " + right.from + " AS r";
    return s;
  }

  // ---- Conditions ----

  std::string where(const piece& text, const step_shape& s, std::vector<std::string>& notes) {
    sql_where w = translate_condition(text, s.cols, o_.dialect);
    for (const piece& literal : w.unfit_literals) {
      const std::string_view t = unquote(literal.text);
      refuse("literal", literal.at, "relalg compares with the text " + quoted(t) + " here",
             unfit_reason(t, o_.dialect));
    }
    if (w.nesting > kMaxSqlNesting) {
      refuse("condition depth", text.at,
             "the condition nests " + std::to_string(w.nesting) + " levels deep in SQL",
             "SQL parsers take about " + std::to_string(kMaxSqlNesting) +
                 " levels of parentheses (SQLite's a little more than forty)");
    }
    if (w.notes.size() > kMostNotes) {
      const size_t more = w.notes.size() - kMostNotes;
      w.notes.resize(kMostNotes);
      w.notes.push_back("and " + std::to_string(more) + " more like these");
    }
    notes.insert(notes.end(), w.notes.begin(), w.notes.end());
    return " WHERE " + w.expression;
  }

  std::string_view input_;
  const sql_options& o_;
  const csv_sink& csv_;
  finding_list findings_;
  sql_tables tables_;
  std::string_view line_;       // the query line as it stands in the file
  std::string query_;           // the query as relalg evaluates it: spaces removed
  std::vector<size_t> column_;  // the file sql_column of each byte of query_
  std::vector<std::string> steps_;
  size_t query_refusals_ = 0;
  int deepest_ = 0;  // the deepest call of the query
};

}  // namespace

sql_translation translate_to_sql(std::string_view input, const sql_options& options,
                                 const csv_sink& csv) {
  return translator(input, options, csv).run();
}

}  // namespace relalg
