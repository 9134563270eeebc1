// relalg-check's reader of SQL on line 1: enough of SQL's tokens to tell a SELECT ... FROM line,
// and the one form it writes again in relalg's notation (one relation, its columns, comparisons
// of a column and a literal joined by AND).
#include "check_sql.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "numbers.h"
#include "syntax.h"

namespace relalg {

namespace {

// Spaces and tabs part SQL's tokens.
bool is_sql_blank(char c) {
  return c == ' ' || c == '\t';
}

// The next SQL token of `t` from `at`: a word, a number, a 'text', or an operator; "" at the end.
std::string_view sql_token(std::string_view t, size_t& at) {
  while (at < t.size() && is_sql_blank(t[at]))
    ++at;
  if (at >= t.size()) return {};
  const size_t from = at;
  const auto word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
  };
  // An unclosed text runs to the end of the line; algebra_of_sql later refuses it as a literal.
  if (t[at] == '\'') {
    const size_t close = t.find('\'', at + 1);
    at = close == std::string_view::npos ? t.size() : close + 1;
  } else if (word(t[at]) || ((t[at] == '-' || t[at] == '+') && at + 1 < t.size() &&
                             std::isdigit(static_cast<unsigned char>(t[at + 1])) != 0)) {
    // The first character is taken unseen because it may be a sign, which `word` does not accept.
    // A sign starts a number only with a digit right behind it: -5 is one token, while - 5 is two.
    ++at;
    while (at < t.size() && word(t[at]))
      ++at;
  } else if (t.substr(at, 2) == "<=" || t.substr(at, 2) == ">=" || t.substr(at, 2) == "<>" ||
             t.substr(at, 2) == "!=") {
    // Tried before the single characters, or <= would come out as < and then =.
    at += 2;
  } else {
    // Any other character is a token by itself, so a call that returns something has moved `at`
    // on, and loops that read until "" come to an end.
    ++at;
  }
  return t.substr(from, at - from);
}

// Only `a` is raised to upper case, so `b` must be given in capitals.
bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == y;
         });
}

// The SQL of `t` as a query in relalg's notation, or "" where it is more than one SELECT from one
// relation with comparisons of a column and a literal joined by AND.
std::string algebra_of_sql(std::string_view t) {
  size_t at = 0;
  if (!same_word(sql_token(t, at), "SELECT")) return {};
  std::vector<std::string_view> columns;
  bool star = false;
  for (;;) {
    // Takes turns with the separator read below: a column, then a comma or FROM. An alias, as in
    // SELECT a b FROM R, puts a word where the separator belongs and ends the attempt.
    const std::string_view c = sql_token(t, at);
    if (c == "*") {
      star = true;
    } else if (c.empty() || same_word(c, "DISTINCT") || c.find('.') != std::string_view::npos ||
               !std::isalpha(static_cast<unsigned char>(c[0]))) {
      return {};
    } else {
      columns.push_back(c);
    }
    const std::string_view next = sql_token(t, at);
    if (next == ",") continue;
    if (!same_word(next, "FROM")) return {};
    break;
  }
  // A star beside named columns has no single projection to stand for it.
  if (star && !columns.empty()) return {};
  const std::string_view relation = sql_token(t, at);
  if (relation.empty() || !std::isalpha(static_cast<unsigned char>(relation[0])) ||
      relation.find('.') != std::string_view::npos) {
    return {};
  }
  std::vector<std::string> tests;
  // Holds the first token not used yet, from here to the end. Whatever is neither WHERE nor a
  // closing semicolon, such as JOIN or ORDER, is still in it at the last test and makes the result
  // "".
  std::string_view next = sql_token(t, at);
  if (same_word(next, "WHERE")) {
    for (;;) {
      const std::string_view column = sql_token(t, at);
      const std::string_view op = sql_token(t, at);
      const std::string_view value = sql_token(t, at);
      static constexpr std::pair<std::string_view, comparison> kOps[] = {
          {"=", comparison::eq},  {"<>", comparison::neq}, {"!=", comparison::neq},
          {"<", comparison::lt},  {"<=", comparison::lte}, {">", comparison::gt},
          {">=", comparison::gte}};
      // Compares the whole token, so an operator outside the table, such as LIKE, gives up the
      // translation.
      const auto o = std::find_if(std::begin(kOps), std::end(kOps),
                                  [&](const auto& x) { return x.first == op; });
      if (column.empty() || !std::isalpha(static_cast<unsigned char>(column[0])) ||
          column.find('.') != std::string_view::npos || o == std::end(kOps) || value.empty()) {
        return {};
      }
      // A text must be closed, and the size test keeps a lone quote from passing as both ends.
      const bool literal =
          value[0] == '\'' ? value.size() >= 2 && value.back() == '\'' : is_plain_number(value);
      // relalg reads its query without spaces, so a text holding one would no longer be the same
      // value.
      if (!literal || value.find(' ') != std::string_view::npos) return {};
      tests.push_back(std::string(condition_word_of(condition_kind::comparison, o->second)) + "(" +
                      std::string(column) + ", " + std::string(value) + ")");
      next = sql_token(t, at);
      if (!same_word(next, condition_word_of(condition_kind::both))) break;  // SQL's AND too
    }
  }
  if (next == ";") next = sql_token(t, at);
  if (!next.empty()) return {};
  std::string q(relation);
  if (!tests.empty()) {
    // AND takes two conditions, so the list is nested from its end: for t1, t2, t3 it starts with
    // t3, then makes AND(t2, t3), then AND(t1, AND(t2, t3)). A single test stays bare.
    std::string condition = tests.back();
    for (size_t k = tests.size() - 1; k-- > 0;)
      condition = "AND(" + tests[k] + ", " + condition + ")";
    q = "select(" + q + ", " + condition + ")";
  }
  // The projection goes around the selection because a condition may test a column that is not
  // kept: SELECT b FROM R WHERE a = 1 becomes project(select(R, EQ(a, 1)), b).
  if (!star) {
    q = "project(" + q;
    for (const std::string_view c : columns)
      q += ", " + std::string(c);
    q += ")";
  }
  return q;
}

}  // namespace

// Gives nothing unless the line starts with the word SELECT and has FROM as a token further on, in
// any case of letters. A quoted 'FROM' keeps its quotes in the token and does not count.
std::optional<finding> sql_query(std::string_view first) {
  std::string_view t = first;
  while (!t.empty() && is_sql_blank(t.front()))
    t.remove_prefix(1);
  while (!t.empty() && is_sql_blank(t.back()))
    t.remove_suffix(1);
  size_t at = 0;
  if (!same_word(sql_token(t, at), "SELECT")) return std::nullopt;
  bool from = false;
  for (std::string_view w = sql_token(t, at); !w.empty(); w = sql_token(t, at))
    from = from || same_word(w, "FROM");
  if (!from) return std::nullopt;
  // relalg reads the line without its spaces.
  const std::string q = query_of_line(t).text;
  // The column is that of the first character after the leading blanks. The note depends on
  // whether the squeezed line has a parenthesis: without one relalg takes it all as a relation
  // name, with one as a call of the text before it.
  finding f(1, static_cast<size_t>(t.data() - first.data()) + 1, severity::error,
            "line 1 holds SQL, which relalg does not read",
            "relalg's query is a call of its operators (project, select, ...): " +
                std::string(q.find('(') == std::string::npos
                                ? "it reads this line without its spaces as the name " +
                                      quoted_short(q, 40) +
                                      ", finds no relation of that name and uses the empty one"
                                : "it reads this line without its spaces as a call of " +
                                      quoted_short(q.substr(0, q.find('(')), 40) +
                                      ", which is no operator, and uses the empty relation"));
  const std::string algebra = algebra_of_sql(t);
  if (algebra.empty()) {
    // General advice without an edit, as there is no translation to put in.
    f.fix = "write the query with relalg's operators, e.g. project(select(R, EQ(a, 1)), b)";
  } else {
    f.fix = algebra;
    // Replaces the whole line, with the blanks around the SQL that `t` leaves out.
    f.edits.push_back({1, 0, first.size(), algebra});
  }
  return f;
}

}  // namespace relalg
