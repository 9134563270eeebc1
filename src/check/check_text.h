// relalg-check on the query line's text alone, before any call is taken apart: the byte-order
// mark, tabs, spaces inside text literals; and the file column of every byte of the query relalg
// evaluates, so that the checks after it can pin their findings to pieces of that query.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finding.h"
#include "syntax.h"

namespace relalg {

struct lookalike;

// True for a text between single quotes.
inline bool is_quoted(std::string_view t) {
  return t.size() >= 2 && t.front() == '\'' && t.back() == '\'';
}

// The query line and the findings on it, all on line 1.
class query_line {
 public:
  // Scans `line`, line `number` of the file as it stands there without its line end, and adds
  // the findings on its text to `out`. Both must outlive this.
  query_line(std::string_view line, finding_list& out, size_t number = 1);

  // The query as relalg evaluates it: the line without a byte-order mark and without spaces.
  // After use_fixed(), the query as it reads with the fixes made.
  std::string_view query() const { return q_; }
  // The line as it stands in the file, and its number.
  std::string_view text() const { return line_; }
  size_t number() const { return number_; }
  // The file column where the query starts (past a byte-order mark).
  size_t first_column() const { return first_column_; }
  // The file column of the byte at `at` in query(); past its end, the column after its last
  // byte.
  size_t column_at(size_t at) const;

  // From here on the query is `fixed`, whose byte i stands at file column `columns[i]` (an
  // inserted byte at the column of the byte it was put before), and findings through add()
  // inside the given pieces of it are left out: they only follow from a cause already named.
  struct span {
    size_t from, to;
  };
  void use_fixed(std::string fixed, std::vector<size_t> columns, std::vector<span> quiet);

  // Adds a finding at the file column of `at`, a piece of query(); a piece that stands nowhere
  // or past the query's end stands at the line's end.
  void add(std::string_view kind, const piece& at, severity level, std::string text,
           std::string note = {});
  // Adds a finding, made whole by the caller but for its place, at `at`, a piece of query(),
  // unless it only follows from a cause already named.
  void add(std::string_view kind, const piece& at, finding f);
  // The edit that writes `text` in place of `p`, a piece of query() that stands in the line as
  // it is (no space inside it); none otherwise.
  std::optional<edit> replacing(const piece& p, std::string text) const;
  // Adds a finding, made whole by the caller, on this line.
  void add_finding(std::string_view kind, finding f) {
    f.line = number_;
    out_.add(kind, std::move(f));
  }
  // Adds a finding at a file column.
  void add_at(std::string_view kind, size_t column, severity level, std::string text,
              std::string note = {});
  // A call (or condition) whose arguments have no comma at depth 0, so that relalg uses one
  // text for both operands: "'WORD' WHAT", at the word.
  void one_operand(const piece& word, std::string_view what, std::string note);

 private:
  size_t column_of(const piece& p) const;
  // The constructor's steps, in order. The byte-order mark: its finding, and the bytes it takes.
  size_t check_byte_order_mark();
  // Every look-alike from `from` on that is not text inside a literal, into lookalikes_.
  void find_lookalikes(size_t from);
  // The query as relalg evaluates it, with sure look-alikes read as what they stand for, and
  // the column of each of its bytes.
  void read_query(size_t from);
  void check_lookalikes();
  void check_tabs();
  void check_text_literals();

  std::string_view line_;
  finding_list& out_;
  size_t number_;
  std::string q_;
  std::vector<size_t> column_;  // the file column of each byte of q_
  size_t first_column_ = 1;
  size_t end_column_ = 1;
  std::vector<span> quiet_;
  // A look-alike at `at` in the line; `sure`: it is read, and fixed, as the plain character.
  struct found_lookalike {
    size_t at;
    const lookalike* l;
    bool sure;
  };
  static constexpr size_t kNoOpener = static_cast<size_t>(-1);
  std::vector<found_lookalike> lookalikes_;
  // The look-alike that starts at offset i of the line, if any.
  found_lookalike* lookalike_at_offset(size_t i);
  std::set<size_t> tab_in_literal_;  // offsets in the line of tabs inside text literals
};

}  // namespace relalg
