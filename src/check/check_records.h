// relalg-check on the data lines of one relation block, one line at a time: fields against the
// attributes' kinds, blanks and quotes around texts, numbers relalg reads otherwise, a comma
// inside a text, a comment or a header among the records. Each finding carries the line as the
// format asks for it as its fix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "check_shape.h"
#include "finding.h"

namespace relalg {

class record_checker {
 public:
  // Findings go to `out`, which must outlive this.
  explicit record_checker(finding_list& out) : out_(out) {}

  // Checks `line`, line `n` of the file, as a record of `s`. False when the rest of the block
  // is better left unchecked (the line starts another block).
  bool check(std::string_view line, size_t n, const shape& s);

 private:
  // "'Lee, Ann'": a text field that opens a quote and a later field that closes it.
  bool comma_in_text(std::string_view line, size_t n, const shape& s);
  void check_char_field(std::string_view f, size_t n, size_t col);
  void check_int_field(std::string_view f, size_t n, size_t col);
  // Adds a finding on `field` of the data line being checked, with the line written as the
  // format asks as its fix where that changes the field.
  void add_record_fix(std::string_view kind, finding f, std::string_view field, bool is_char);
  void add(std::string_view kind, size_t line, size_t column, severity level, std::string text,
           std::string note = {});
  void add(std::string_view kind, finding f) { out_.add(kind, std::move(f)); }

  finding_list& out_;
  // The data line being checked.
  struct {
    std::string_view text;
    size_t n = 0;
    const shape* of = nullptr;
  } record_;
};

}  // namespace relalg
