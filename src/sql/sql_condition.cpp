#include "sql_condition.h"

#include <algorithm>

#include "finding.h"
#include "messages.h"
#include "numbers.h"

namespace relalg {

namespace {

// A list of more AND (or OR) parts than this is written as groups in parentheses: SQL parsers
// build a chain of n parts as a tree n deep, and SQLite takes no tree deeper than 1000.
constexpr size_t kFlatParts = 64;

// A selection's condition as a truth expression, constants folded: no SQL engine has side
// effects or missing values here, so folding and regrouping change no outcome.
struct cond {
  enum class kind { constant, negation, all, any, compare };
  kind what = kind::constant;
  bool value = true;
  std::string sql;          // compare
  std::vector<cond> parts;  // negation: one; all, any: two or more
};

cond constant(bool value) {
  cond c;
  c.value = value;
  return c;
}

cond negate(cond c) {
  if (c.what == cond::kind::constant) return constant(!c.value);
  if (c.what == cond::kind::negation) return std::move(c.parts[0]);
  cond n;
  n.what = cond::kind::negation;
  n.parts.push_back(std::move(c));
  return n;
}

cond combine(bool is_and, cond a, cond b) {
  const cond::kind list = is_and ? cond::kind::all : cond::kind::any;
  cond out;
  out.what = list;
  for (cond* x : {&a, &b}) {
    if (x->what == cond::kind::constant) {
      if (x->value == is_and) continue;  // TRUE in an AND, FALSE in an OR
      return constant(!is_and);
    }
    if (x->what == list) {
      for (cond& p : x->parts)
        out.parts.push_back(std::move(p));
    } else {
      out.parts.push_back(std::move(*x));
    }
  }
  if (out.parts.empty()) return constant(is_and);
  if (out.parts.size() == 1) return std::move(out.parts[0]);
  return out;
}

void emit(const cond& e, std::string& out, int open, int& deepest);

void emit_part(const cond& p, std::string& out, int open, int& deepest) {
  if (p.what == cond::kind::all || p.what == cond::kind::any) {
    out += '(';
    emit(p, out, open + 1, deepest);
    out += ')';
  } else {
    emit(p, out, open, deepest);
  }
}

void emit_list(const std::vector<cond>& parts, size_t from, size_t to, bool is_and,
               std::string& out, int open, int& deepest) {
  const char* word = is_and ? " AND " : " OR ";
  if (to - from <= kFlatParts) {
    for (size_t i = from; i < to; ++i) {
      if (i > from) out += word;
      emit_part(parts[i], out, open, deepest);
    }
    return;
  }
  const size_t group = (to - from + kFlatParts - 1) / kFlatParts;
  for (size_t i = from; i < to; i += group) {
    if (i > from) out += word;
    out += '(';
    emit_list(parts, i, std::min(i + group, to), is_and, out, open + 1, deepest);
    out += ')';
  }
}

// Writes `e` inside `open` parentheses; `deepest` is the most parentheses open at any point.
void emit(const cond& e, std::string& out, int open, int& deepest) {
  deepest = std::max(deepest, open);
  switch (e.what) {
    case cond::kind::constant:
      out += e.value ? "TRUE" : "FALSE";
      return;
    case cond::kind::compare:
      out += e.sql;
      return;
    case cond::kind::negation:
      out += "NOT ";
      emit_part(e.parts[0], out, open, deepest);
      return;
    case cond::kind::all:
    case cond::kind::any:
      emit_list(e.parts, 0, e.parts.size(), e.what == cond::kind::all, out, open, deepest);
      return;
  }
}

const char* sql_operator(comparison op) {
  switch (op) {
    case comparison::eq:
      return "=";
    case comparison::neq:
      return "<>";
    case comparison::lt:
      return "<";
    case comparison::lte:
      return "<=";
    case comparison::gt:
      return ">";
    case comparison::gte:
      return ">=";
  }
  return "=";
}

class condition_writer {
 public:
  condition_writer(const std::vector<sql_column>& columns, sql_dialect dialect, sql_where& out)
      : cols_(columns), dialect_(dialect), out_(out) {}

  // The condition as relalg's compiler walks it, one level deeper per word.
  cond condition(std::string_view text, size_t at, int depth) {
    if (depth > kMaxConditionDepth) {
      note("nested more than " + std::to_string(kMaxConditionDepth) +
           " levels deep: relalg writes \"condition nested too deeply\" and the "
           "condition holds there");
      return constant(true);
    }
    const condition_call c = describe_condition(text, at);
    switch (c.kind) {
      case condition_kind::negation:
        return negate(condition(c.left.text, c.left.at, depth + 1));
      case condition_kind::both:
      case condition_kind::either: {
        cond a = condition(c.left.text, c.left.at, depth + 1);
        if (!c.has_comma) return a;  // AND(c) and OR(c) hold where c does
        cond b = condition(c.right.text, c.right.at, depth + 1);
        return combine(c.kind == condition_kind::both, std::move(a), std::move(b));
      }
      case condition_kind::unknown:
        note(quoted(c.word.text) + " is no condition word: " + relalg_writes(messages::kWrongExpr) +
             " and the condition holds there");
        return constant(true);
      case condition_kind::comparison:
        break;
    }
    // The last attribute of a name is the one compared.
    std::ptrdiff_t li = -1, ri = -1;
    for (size_t i = 0; i < cols_.size(); ++i) {
      if (cols_[i].name == c.left.text) li = static_cast<std::ptrdiff_t>(i);
      if (cols_[i].name == c.right.text) ri = static_cast<std::ptrdiff_t>(i);
    }
    if (li < 0 && ri < 0) {
      note(quoted(c.text.text) + ": neither operand names an attribute, so the comparison holds");
      return constant(true);
    }
    if (li >= 0 && ri >= 0 && cols_[li].is_char != cols_[ri].is_char) {
      note(quoted(c.text.text) +
           ": a text and an integer attribute; relalg writes "
           "\"type mismatch in selection\" and the comparison holds");
      return constant(true);
    }
    const bool is_char = cols_[li >= 0 ? li : ri].is_char;
    cond e;
    e.what = cond::kind::compare;
    e.sql = operand(c.left, li, is_char) + " " + sql_operator(c.op) + " " +
            operand(c.right, ri, is_char);
    return e;
  }

 private:
  // An attribute's column, or a literal of the attribute's kind: a number as atoi reads it, or
  // the text without its first and last characters.
  std::string operand(const piece& p, std::ptrdiff_t index, bool is_char) {
    if (index >= 0) return quote_identifier(cols_[static_cast<size_t>(index)].sql);
    if (!is_char) return std::to_string(parse_int(p.text));
    const std::string_view text = unquote(p.text);
    if (!dialect_holds_text(dialect_, false, text)) out_.unfit_literals.push_back(p);
    return text_literal(dialect_, text);
  }

  void note(std::string text) {
    if (std::find(out_.notes.begin(), out_.notes.end(), text) == out_.notes.end())
      out_.notes.push_back(std::move(text));
  }

  const std::vector<sql_column>& cols_;
  sql_dialect dialect_;
  sql_where& out_;
};

}  // namespace

sql_where translate_condition(const piece& text, const std::vector<sql_column>& columns,
                              sql_dialect dialect) {
  sql_where out;
  const cond e = condition_writer(columns, dialect, out).condition(text.text, text.at, 1);
  emit(e, out.expression, 0, out.nesting);
  return out;
}

}  // namespace relalg
