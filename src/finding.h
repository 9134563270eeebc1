// What relalg-check reports: findings at a line and column of the input, in the form compilers
// use, so that editors turn them into links.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace relalg {

// `error`: the report cannot mean what the user wrote. `note`: a summary of findings not shown.
enum class severity { warning, error, note };

struct finding {
  size_t line = 0;    // 1-based
  size_t column = 0;  // 1-based, in bytes of the line as it stands in the file
  severity level = severity::warning;
  std::string text;
  std::string note;  // what relalg does instead, when that helps; may be empty
};

// Collects findings, showing at most a few of one kind in one scope (a relation's data lines,
// the query), so that a mistake repeated on a million lines reads as one.
class finding_list {
 public:
  explicit finding_list(size_t shown_per_kind) : shown_per_kind_(shown_per_kind) {}

  // Adds a finding of kind `kind` (any short key) unless enough of that kind are shown already.
  void add(std::string_view kind, finding f);
  // Ends a scope: one note per kind whose findings were not all shown.
  void end_scope(std::string_view what);
  std::vector<finding> take();

 private:
  struct tally {
    size_t count = 0;
    size_t first_hidden_line = 0;
    std::string text;  // of the first finding of the kind
  };
  size_t shown_per_kind_;
  std::map<std::string, tally, std::less<>> scope_;
  std::vector<finding> findings_;
};

// The candidate closest to `word` by edit distance, when it is close enough to be a likely
// typo (a difference of case counts as none); "" otherwise.
std::string nearest(std::string_view word, const std::vector<std::string_view>& candidates);

// " (did you mean 'x'?)" for the nearest candidate, or "".
std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& candidates);

// One finding in the compilers' form: "NAME:LINE:COLUMN: warning: TEXT", then the line itself
// and a caret under the column, then "NAME:LINE:COLUMN: note: NOTE" when there is a note.
// `line_text` is the line as it stands in the file.
void format_finding(std::string& out, std::string_view name, std::string_view line_text,
                    const finding& f);

// A finding about a whole file rather than a place in it: "NAME: error: TEXT".
void format_file_finding(std::string& out, std::string_view name, severity level,
                         std::string_view text);

// Writes `text` between single quotes, with bytes that would not show (control bytes) as \xNN.
std::string quoted(std::string_view text);

// "relalg writes \"MESSAGE\"", for a note on the message relalg writes where a finding is.
std::string relalg_writes(std::string_view message);

// The words one after another: "a, b and c".
std::string listed(const std::vector<std::string_view>& words);

}  // namespace relalg
