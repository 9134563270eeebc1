// relalg-check on the query line's text alone, before any call is taken apart: the byte-order
// mark, tabs, spaces and cutting characters inside text literals, unmatched parentheses; and the
// file column of every byte of the query relalg evaluates, so that the checks after it can pin
// their findings to pieces of that query.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "syntax.h"

namespace relalg {

// True for a text between single quotes.
inline bool is_quoted(std::string_view t) {
  return t.size() >= 2 && t.front() == '\'' && t.back() == '\'';
}

// The query line and the findings on it, all on line 1.
class query_line {
 public:
  // Scans `line`, as it stands in the file without its line end, and adds the findings on its
  // text to `out`. Both must outlive this.
  query_line(std::string_view line, finding_list& out);

  // The query as relalg evaluates it: the line without a byte-order mark and without spaces.
  std::string_view query() const { return q_; }
  // The file column where the query starts (past a byte-order mark).
  size_t first_column() const { return first_column_; }

  // Adds a finding at the file column of `at`, a piece of query(); a piece that stands nowhere
  // or past the query's end stands at the line's end.
  void add(std::string_view kind, const piece& at, severity level, std::string text,
           std::string note = {});
  // Adds a finding at a file column.
  void add_at(std::string_view kind, size_t column, severity level, std::string text,
              std::string note = {});
  // A call (or condition) whose arguments have no comma at depth 0, so that relalg uses one
  // text for both operands: "'WORD' WHAT", at the word.
  void one_operand(const piece& word, std::string_view what, std::string note);

  // Notes a text operand that reached a comparison whole, from quote to quote.
  void mark_intact(const piece& operand);
  // After the query has been walked: a warning for each text literal holding ",", "(" or ")"
  // that the query syntax cut, that is, that reached no comparison whole.
  void report_cut_literals();

 private:
  size_t column_of(const piece& p) const;
  void check_tabs();
  void check_text_literals();
  void check_parentheses();

  std::string_view line_;
  finding_list& out_;
  std::string q_;
  std::vector<size_t> column_;  // the file column of each byte of q_
  size_t first_column_ = 1;
  size_t end_column_ = 1;
  // A text literal holding ',', '(' or ')': where it opens, and the first such byte (columns
  // less one).
  struct risky_literal {
    size_t open;
    size_t at;
    char c;
  };
  std::vector<risky_literal> risky_;
  std::set<size_t> intact_;  // q_ offsets of text operands that reached a comparison whole
};

}  // namespace relalg
