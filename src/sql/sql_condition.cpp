#include "sql_condition.h"

#include <algorithm>

#include "condition.h"
#include "finding.h"
#include "messages.h"
#include "numbers.h"

namespace relalg {

namespace {

// A list of more AND (or OR) parts than this is written as groups in parentheses: SQL parsers
// build a chain of n parts as a tree n deep, and SQLite takes no tree deeper than 1000.
constexpr size_t kFlatParts = 64;

// A selection's condition as a truth expression, constants folded and negations pushed into the
// comparisons: no SQL engine has side effects or missing values here, so folding, regrouping
// and De Morgan's rules change no outcome, and a condition without NOT nests less.
struct cond {
  enum class kind { constant, all, any, compare };
  kind what = kind::constant;
  bool value = true;
  std::string left, right;  // compare: the operands in SQL
  comparison op = comparison::eq;
  std::vector<cond> parts;  // all, any: two or more
  int height = 0;           // the lists nested in it, itself included
};

cond constant(bool value) {
  cond c;
  c.value = value;
  return c;
}

comparison negated(comparison op) {
  switch (op) {
    case comparison::eq:
      return comparison::neq;
    case comparison::neq:
      return comparison::eq;
    case comparison::lt:
      return comparison::gte;
    case comparison::lte:
      return comparison::gt;
    case comparison::gt:
      return comparison::lte;
    case comparison::gte:
      return comparison::lt;
  }
  return op;
}

cond negate(cond c) {
  switch (c.what) {
    case cond::kind::constant:
      return constant(!c.value);
    case cond::kind::compare:
      c.op = negated(c.op);
      return c;
    case cond::kind::all:
    case cond::kind::any:
      c.what = c.what == cond::kind::all ? cond::kind::any : cond::kind::all;
      for (cond& p : c.parts)
        p = negate(std::move(p));
      return c;
  }
  return c;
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
  for (const cond& p : out.parts)
    out.height = std::max(out.height, p.height + 1);
  // The part that nests deepest goes first: a parser holds a parenthesis that opens an
  // expression as one entry on its stack, but one after "x AND" as three.
  const auto deepest =
      std::max_element(out.parts.begin(), out.parts.end(),
                       [](const cond& x, const cond& y) { return x.height < y.height; });
  if (deepest->height > 0) std::rotate(out.parts.begin(), deepest, deepest + 1);
  return out;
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

// Writes a condition and measures how deeply its parentheses nest, and how much of SQLite's
// parser stack they take: one entry for a parenthesis that opens an expression, three for one
// that follows "x AND " or "x OR ".
class emitter {
 public:
  explicit emitter(sql_where& out) : out_(out) {}

  void emit(const cond& e) {
    switch (e.what) {
      case cond::kind::constant:
        text() += e.value ? "TRUE" : "FALSE";
        return;
      case cond::kind::compare:
        text() += e.left + " " + sql_operator(e.op) + " " + e.right;
        return;
      case cond::kind::all:
      case cond::kind::any:
        list(e.parts, 0, e.parts.size(), e.what == cond::kind::all);
        return;
    }
  }

 private:
  std::string& text() { return out_.expression; }

  void open(bool first) {
    text() += '(';
    ++open_;
    stack_ += first ? 1 : 3;
    out_.nesting = std::max(out_.nesting, open_);
    out_.parser_stack = std::max(out_.parser_stack, stack_);
  }

  void close(bool first) {
    text() += ')';
    --open_;
    stack_ -= first ? 1 : 3;
  }

  void list(const std::vector<cond>& parts, size_t from, size_t to, bool is_and) {
    const char* word = is_and ? " AND " : " OR ";
    if (to - from <= kFlatParts) {
      for (size_t i = from; i < to; ++i) {
        if (i > from) text() += word;
        const bool nested = parts[i].what == cond::kind::all || parts[i].what == cond::kind::any;
        if (nested) open(i == from);
        emit(parts[i]);
        if (nested) close(i == from);
      }
      return;
    }
    const size_t group = (to - from + kFlatParts - 1) / kFlatParts;
    for (size_t i = from; i < to; i += group) {
      if (i > from) text() += word;
      open(i == from);
      list(parts, i, std::min(i + group, to), is_and);
      close(i == from);
    }
  }

  sql_where& out_;
  int open_ = 0;
  int stack_ = 0;
};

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
    const auto name_at = [this](size_t i) -> std::string_view { return cols_[i].name; };
    const std::ptrdiff_t li = compared_attribute(cols_.size(), name_at, c.left.text);
    const std::ptrdiff_t ri = compared_attribute(cols_.size(), name_at, c.right.text);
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
    e.left = operand(c.left, li, is_char);
    e.op = c.op;
    e.right = operand(c.right, ri, is_char);
    return e;
  }

 private:
  // An attribute's column, or a literal of the attribute's kind: a number as atoi reads it, or
  // the text without its first and last characters.
  std::string operand(const piece& p, std::ptrdiff_t index, bool is_char) {
    if (index >= 0) return quote_identifier(cols_[static_cast<size_t>(index)].sql);
    if (!is_char) {
      const std::string number = std::to_string(parse_int(p.text));
      if (number != p.text) {
        note(quoted(p.text) +
             " names no attribute and is compared with an integer: relalg "
             "reads it as the number " +
             number);
      }
      return number;
    }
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
  emitter(out).emit(e);
  return out;
}

}  // namespace relalg
