#include "sql.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "memory.h"
#include "messages.h"
#include "shape.h"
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
// SQLite merges the steps of nested products into one join of at most 64 tables: a product
// step that would join more than this many is materialized.
constexpr int kMostJoined = 32;
// PostgreSQL plans a query of inlined steps in time that grows much faster than their number:
// past this many steps, each one is materialized and planned alone.
constexpr size_t kMostInlinedForPostgres = 32;
// Queries nested deeper than this raise DuckDB's limit on the depth of an expression.
constexpr int kDeepForDuckdb = 100;

// The query line and the query as relalg evaluates it (query_of_line), with the file column of
// each of its bytes.
class query_place {
 public:
  explicit query_place(std::string_view line) : line_(line), q_(query_of_line(line)) {}

  std::string_view line() const { return line_; }
  const std::string& text() const { return q_.text; }
  // The file column (from 1) of byte `at` of the text; past its end, the column after the line.
  size_t column_at(size_t at) const {
    return at < q_.columns.size() ? q_.columns[at] + 1 : line_.size() + 1;
  }

 private:
  std::string_view line_;
  query_text q_;
};

// Why relalg cannot give a result SQL can hold: the findings, each at its place on the query
// line, and the errors of relalg's own that make a relation empty, which a refusal names as its
// cause when that relation is what SQL cannot hold.
class refusals {
 public:
  explicit refusals(const query_place& q) : q_(q), findings_(kShownPerKind) {}

  finding_list& findings() { return findings_; }
  size_t count() const { return count_; }

  void refuse(std::string_view kind, size_t at, std::string text, std::string note) {
    ++count_;
    findings_.add(kind,
                  finding{1, q_.column_at(at), severity::error, std::move(text), std::move(note)});
  }

  // An error of relalg's at `at`, kept in case a refusal comes of it; its index.
  int cause(size_t at, std::string text, std::string note) {
    causes_.push_back({at, std::move(text), std::move(note)});
    return static_cast<int>(causes_.size() - 1);
  }

  // Refuses what follows from the relation `s` having no attributes: at its cause where relalg
  // met an error, with `consequence` added to the cause's note; otherwise as `text` at `at`.
  void refuse_no_attributes(std::string_view kind, const step_shape& s, size_t at, std::string text,
                            const std::string& consequence) {
    if (s.cause < 0) {
      refuse(kind, at, std::move(text), consequence);
      return;
    }
    const cause_at& c = causes_[static_cast<size_t>(s.cause)];
    if (reported_.insert(s.cause).second) refuse(kind, c.at, c.text, c.note + "; " + consequence);
  }

 private:
  struct cause_at {
    size_t at;
    std::string text;
    std::string note;
  };

  const query_place& q_;
  finding_list findings_;
  std::vector<cause_at> causes_;
  std::set<int> reported_;
  size_t count_ = 0;
};

// The schema of each step by the engine's rules (shape.h), with what SQL adds to an attribute:
// its column's name and its length.
class schemas {
 public:
  explicit schemas(sql_dialect d) : d_(d) {}

  static shape engine_shape(const step_shape& s) {
    shape out;
    out.known = true;
    out.name = s.name;
    for (const sql_column& c : s.cols)
      out.attributes.push_back({c.name, c.is_char});
    return out;
  }

  static bool same_kinds(const step_shape& a, const step_shape& b) {
    return relalg::same_kinds(engine_shape(a), engine_shape(b));
  }

  // The projected attributes, by their index in `left`; names that name no attribute are left
  // out, each with a note.
  step_shape project(const call& c, const step_shape& left, std::vector<size_t>& picked,
                     std::vector<std::string>& notes) const {
    step_shape s;
    s.name = result_name(operator_kind::project, left.name);
    s.surely_empty = left.surely_empty;
    const auto name_at = [&left](size_t i) -> std::string_view { return left.cols[i].name; };
    for (const piece& p : c.names) {
      const std::ptrdiff_t i = projected_attribute(left.cols.size(), name_at, p.text);
      if (i < 0) {
        notes.push_back(quoted(p.text) + " names no attribute: relalg leaves it out");
        continue;
      }
      picked.push_back(static_cast<size_t>(i));
      s.cols.push_back(left.cols[static_cast<size_t>(i)]);
    }
    name_columns(s, d_);
    return s;
  }

  step_shape rename(const call& c, const step_shape& left) const {
    std::vector<std::string_view> names;
    for (const piece& p : c.names)
      names.push_back(p.text);
    const shape renamed = rename_shape(engine_shape(left), c.new_name.text, names);
    step_shape s = left;
    s.name = renamed.name;
    for (size_t i = 0; i < s.cols.size(); ++i)
      s.cols[i].name = renamed.attributes[i].name;
    name_columns(s, d_);
    return s;
  }

  step_shape product(const step_shape& left, const step_shape& right) const {
    step_shape s;
    s.name = result_name(operator_kind::product, left.name, right.name);
    s.surely_empty = left.surely_empty || right.surely_empty;
    s.cols = left.cols;
    s.cols.insert(s.cols.end(), right.cols.begin(), right.cols.end());
    s.joined = left.joined + right.joined;
    name_columns(s, d_);
    return s;
  }

 private:
  sql_dialect d_;
};

// A step of the script: a named sub-query of the WITH list.
struct sql_step {
  std::string comments;  // its lines, each ending in a new line
  std::string name;
  bool materialized = false;
  std::string body;
};

// The script's text: its head, the steps and the last statement.
class script_writer {
 public:
  explicit script_writer(sql_dialect d) : d_(d) {}

  void add(sql_step step) { steps_.push_back(std::move(step)); }
  std::string next_name() const { return "s" + std::to_string(steps_.size() + 1); }

  std::string head(int deepest) const {
    std::string out = "-- relalg-sql: a query and its relations, for ";
    out += dialect_name(d_);
    out +=
        ". The last statement gives relalg's result:\n"
        "-- the same records, each once, in relalg's record order.\n";
    if (d_ == sql_dialect::postgres) {
      out += "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n";
      // Compiling the plan of a long query takes PostgreSQL far longer than running it.
      out += "SET jit = off;\n";
    }
    if (d_ == sql_dialect::duckdb && deepest > kDeepForDuckdb) {
      // DuckDB binds a chain of steps as one expression, which its default limit cuts short.
      out += "SET max_expression_depth TO " + std::to_string(4 * kMaxQueryDepth + 1000) + ";\n";
    }
    return out;
  }

  // The WITH list and the statement that selects relalg's result from `s`.
  std::string query(const step_shape& s) const {
    std::string out;
    const bool all_materialized =
        d_ == sql_dialect::postgres && steps_.size() > kMostInlinedForPostgres;
    if (!steps_.empty()) {
      out += "WITH\n";
      for (size_t i = 0; i < steps_.size(); ++i) {
        const sql_step& step = steps_[i];
        out += step.comments + "  " + step.name + " AS " +
               (step.materialized || all_materialized ? "MATERIALIZED " : "") + "(" + step.body +
               ")" + (i + 1 < steps_.size() ? ",\n" : "\n");
      }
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
      if (sql_can_name(c.name, d_)) {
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

 private:
  sql_dialect d_;
  std::vector<sql_step> steps_;
};

// Walks the query as relalg evaluates it and writes a step for each call: the schemas, the
// refusals and the script's text each have their class above; this one joins them.
class translator {
 public:
  translator(std::string_view input, const sql_options& options, const csv_sink& csv)
      : input_(input),
        o_(options),
        csv_(csv),
        schemas_(options.dialect),
        script_(options.dialect) {}

  sql_translation run() {
    sql_translation result;
    line_reader in(input_);
    const query_place q(in.next());
    refusals refused(q);
    q_ = &q;
    refused_ = &refused;
    tables_.read(in, o_, csv_, refused.findings());
    if (!tables_.csv_written) {
      result.csv_written = false;
      return result;
    }
    const std::string query = translate_query();
    result.findings = refused.findings().take();
    if (!result.findings.empty()) return result;
    result.script = script_.head(deepest_) + tables_.script(input_, o_) + query;
    return result;
  }

 private:
  std::string translate_query() {
    const std::unique_ptr<query_node> root = parse_query(q_->text());
    const step_shape s = walk(*root);
    std::string out = "\n-- the query: " + comment_text(q_->line(), kLongestSqlComment) + "\n";
    // An empty result that follows from a refusal already made says nothing new.
    if (s.cols.empty() && (refused_->count() == 0 || s.cause >= 0)) {
      const std::string why = "every SQL query gives at least one column";
      refused_->refuse_no_attributes(
          "no attributes", s, 0, "the result has no attributes",
          s.cause < 0 ? "relalg's result is " + quoted(header_of(s)) + ", and " + why
                      : "so the result has no attributes, and " + why);
    }
    refused_->findings().end_scope("the query");
    if (s.cols.empty()) return out;
    return out + script_.query(s);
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
                const std::vector<std::string>& notes, std::string body, step_shape& s) {
    sql_step step;
    step.name = script_.next_name();
    s.from = step.name;
    step.comments = "  -- " + shown_call(n, left, right) + "\n";
    for (const std::string& note : notes)
      step.comments += "  -- " + comment_text(note) + "\n";
    // Only a step that names its columns anew says which holds which.
    const bool renames =
        n.what.kind == call_kind::operation &&
        (n.what.op == operator_kind::project || n.what.op == operator_kind::rename ||
         n.what.op == operator_kind::product);
    if (renames) step.comments += name_map(s, "  ");
    step.materialized = n.depth % kMaterializedEvery == 0;
    if (o_.dialect == sql_dialect::sqlite && s.joined > kMostJoined) {
      step.materialized = true;
      s.joined = 1;
    }
    step.body = std::move(body);
    script_.add(std::move(step));
  }

  step_shape empty_step(const query_node& n, std::string why, int cause) {
    step_shape s;
    s.surely_empty = true;
    s.cause = cause;
    add_step(n, nullptr, nullptr, {std::move(why)},
             "SELECT 0 AS " + quote_identifier(kNothingColumn) + " WHERE FALSE", s);
    return s;
  }

  // Where relalg meets an error and uses the empty relation: a step that holds it, and the
  // error kept as the cause of what may be refused because of it.
  step_shape relalg_error(const query_node& n, std::string text, std::string_view message) {
    const call& c = n.what;
    const size_t at = c.text.at == kNowhere ? q_->text().size() : c.text.at;
    std::string note = relalg_writes(message) + " and uses the empty relation";
    if (at == 0 && q_->text().starts_with(kByteOrderMark)) {
      text = "the file starts with a UTF-8 byte-order mark";
      note =
          "relalg reads its three bytes as part of the query's first word, so the query fails "
          "and the result is the empty relation";
    }
    const int cause = refused_->cause(at, text, note);
    return empty_step(n, text + ": " + note, cause);
  }

  step_shape walk(const query_node& n) {
    deepest_ = std::max(deepest_, n.depth);
    const call& c = n.what;
    switch (c.kind) {
      case call_kind::too_deep: {
        step_shape s =
            relalg_error(n, "nested more than " + std::to_string(kMaxQueryDepth) + " calls deep",
                         messages::kQueryTooDeep);
        s.depth_bound = true;
        return s;
      }
      case call_kind::unknown:
        return relalg_error(n, quoted(c.word.text) + " is no operator", messages::kDebugPlease);
      case call_kind::name:
        if (const sql_table* t = tables_.find(c.text.text)) return t->s;
        return relalg_error(n, "no relation named " + quoted(c.text.text),
                            messages::relation_not_found(c.text.text));
      case call_kind::operation:
        break;
    }
    // The same call's text gives the same relation: its step is written once.
    const std::string key(c.text.text);
    if (const auto known = steps_by_text_.find(key); known != steps_by_text_.end()) {
      return known->second;
    }
    step_shape s = operation(n);
    if (!s.depth_bound) steps_by_text_.emplace(key, s);
    return s;
  }

  step_shape operation(const query_node& n) {
    const call& c = n.what;
    const step_shape left = walk(*n.left);
    const step_shape right = n.right != nullptr ? walk(*n.right) : left;
    const step_shape* shown_right = n.right != nullptr ? &right : nullptr;
    step_shape s;
    std::vector<std::string> notes;
    std::string body;
    const std::string both = "without a ',' relalg uses " + quoted(c.left.text) + " twice";
    switch (c.op) {
      case operator_kind::select: {
        s = left;
        if (!c.has_comma)
          notes.push_back("without a ',' the condition is " + quoted(c.right.text) + " too");
        const std::string condition = where(c.right, left, notes);
        s.surely_empty = left.surely_empty || condition == " WHERE FALSE";
        body = "SELECT * FROM " + left.from + condition;
        break;
      }
      case operator_kind::project: {
        std::vector<size_t> picked;
        s = schemas_.project(c, left, picked, notes);
        body = project(left, picked, s, notes);
        break;
      }
      case operator_kind::rename:
        s = schemas_.rename(c, left);
        body = rename(left, s);
        break;
      case operator_kind::product:
        s = schemas_.product(left, right);
        if (!c.has_comma) notes.push_back(both);
        body = product(c, left, right, s);
        break;
      case operator_kind::unionn:
        s = left;
        s.surely_empty = left.surely_empty && right.surely_empty;
        s.joined = std::max(left.joined, right.joined);
        if (!c.has_comma) {
          notes.push_back(both + ": the union is its operand");
          body = "SELECT * FROM " + left.from;
        } else if (right.surely_empty) {
          notes.push_back("the right operand holds no record: the union is the left one");
          body = "SELECT * FROM " + left.from;
        } else if (!schemas::same_kinds(left, right)) {
          // An operand without attributes because of an error of relalg's: that error is the
          // cause to name.
          const bool left_failed = left.cause >= 0;
          refused_->refuse_no_attributes(
              "schemas", left_failed ? left : right, c.word.at,
              "'union' of relations with different schemas: " + kinds_of(left.name, left.cols) +
                  " and " + kinds_of(right.name, right.cols),
              left_failed ? "the union with " + quoted(right.name) +
                                " holds its records under no attributes, which no SQL table "
                                "can hold"
                          : "where the right relation holds records, relalg's result holds "
                            "them as they are, under the left relation's schema, which no SQL "
                            "table can hold");
        } else {
          body = "SELECT * FROM " + left.from + " UNION SELECT * FROM " + right.from;
        }
        break;
      case operator_kind::minuss:
        s = left;
        s.surely_empty = left.surely_empty || !c.has_comma;
        s.joined = std::max(left.joined, right.joined);
        if (!c.has_comma) {
          notes.push_back(both + ": no record is left");
          body = "SELECT * FROM " + left.from + " WHERE FALSE";
        } else if (!schemas::same_kinds(left, right)) {
          notes.push_back(
              "the operands' schemas differ: no record of the right one can equal "
              "one of the left one");
          body = "SELECT * FROM " + left.from;
        } else {
          body = "SELECT * FROM " + left.from + " EXCEPT SELECT * FROM " + right.from;
        }
        break;
    }
    s.depth_bound = left.depth_bound || right.depth_bound;
    s.cause = -1;
    if (s.cols.empty()) s.cause = left.cause >= 0 ? left.cause : right.cause;
    if (s.cols.size() > kMaxSqlColumns) {
      refused_->refuse(
          "width", c.word.at,
          quoted(c.word.text) + " gives " + std::to_string(s.cols.size()) + " attributes",
          "SQL engines take at most " + std::to_string(kMaxSqlColumns) + " columns");
    }
    add_step(n, &left, shown_right, notes, std::move(body), s);
    return s;
  }

  static std::string project(const step_shape& left, const std::vector<size_t>& picked,
                             const step_shape& s, std::vector<std::string>& notes) {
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
    return "SELECT DISTINCT " + list + " FROM " + left.from;
  }

  static std::string rename(const step_shape& left, const step_shape& s) {
    std::string list;
    bool same = true;
    for (size_t i = 0; i < s.cols.size(); ++i) {
      if (i > 0) list += ", ";
      list += quote_identifier(left.cols[i].sql);
      if (left.cols[i].sql == s.cols[i].sql) continue;
      same = false;
      list += " AS " + quote_identifier(s.cols[i].sql);
    }
    return "SELECT " + (same ? std::string("*") : list) + " FROM " + left.from;
  }

  static std::string product(const call& c, const step_shape& left, const step_shape& right,
                             const step_shape& s) {
    if (s.cols.empty() && !c.has_comma) {
      // At most one empty record, paired with itself.
      return "SELECT * FROM " + left.from;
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
    return "SELECT " + list + " FROM " + left.from + " AS l CROSS JOIN " + right.from + " AS r";
  }

  // ---- Conditions ----

  std::string where(const piece& text, const step_shape& s, std::vector<std::string>& notes) {
    sql_where w = translate_condition(text, s.cols, o_.dialect);
    for (const piece& literal : w.unfit_literals) {
      const std::string_view t = unquote(literal.text);
      refused_->refuse("literal", literal.at,
                       "relalg compares with the text " + quoted(t) + " here",
                       unfit_reason(t, o_.dialect));
    }
    if (o_.dialect == sql_dialect::sqlite && w.parser_stack > kMaxSqliteParserStack) {
      refused_->refuse("condition depth", text.at,
                       "the condition nests too deeply for SQLite's parser",
                       "written with the deepest part of each AND and OR first, it takes " +
                           std::to_string(w.parser_stack) + " places of the parser's stack, " +
                           "which holds about " + std::to_string(kMaxSqliteParserStack) +
                           " for a condition; DuckDB and PostgreSQL take more");
    } else if (w.nesting > kMaxSqlNesting) {
      refused_->refuse("condition depth", text.at,
                       "the condition nests " + std::to_string(w.nesting) + " levels deep in SQL",
                       "DuckDB's and PostgreSQL's parsers are sure to take " +
                           std::to_string(kMaxSqlNesting) + " levels of parentheses");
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
  sql_tables tables_;
  schemas schemas_;
  script_writer script_;
  const query_place* q_ = nullptr;
  refusals* refused_ = nullptr;
  std::map<std::string, step_shape> steps_by_text_;
  int deepest_ = 0;  // the deepest call of the query
};

}  // namespace

sql_translation translate_to_sql(std::string_view input, const sql_options& options,
                                 const csv_sink& csv) {
  return translator(input, options, csv).run();
}

}  // namespace relalg
