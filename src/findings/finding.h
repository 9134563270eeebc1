// What relalg-check reports: findings at a line and column of the input, in the form compilers
// use, so that editors turn them into links.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shape.h"

namespace relalg {

// `error`: the report cannot mean what the user wrote. `note`: a summary of findings not shown.
enum class severity { warning, error, note };

// One change to the input: bytes [from, to) of a line, as it stands in the file without its
// line end, become `text`, in which "\n" stands for a line end of the file's kind. With
// `whole_line` the line and its line end become `text` (nothing: the line goes).
struct edit {
  size_t line = 0;  // 1-based
  size_t from = 0;
  size_t to = 0;
  std::string text;
  bool whole_line = false;

  bool operator==(const edit&) const = default;
};

struct finding {
  finding() = default;
  finding(size_t at_line, size_t at_column, severity with_level, std::string with_text,
          std::string with_note = {})
      : line(at_line),
        column(at_column),
        level(with_level),
        text(std::move(with_text)),
        note(std::move(with_note)) {}

  size_t line = 0;    // 1-based
  size_t column = 0;  // 1-based, in bytes of the line as it stands in the file
  severity level = severity::warning;
  std::string text;
  std::string note;  // what relalg does instead, when that helps; may be empty
  // What to write instead, as a person can copy it (shown as "fix: ..."); may be empty.
  std::string fix;
  // The changes that make the fix, where it is the only likely one; `relalg-check --fix`
  // applies them. Empty where the fix needs a person's choice.
  std::vector<edit> edits;
  std::string kind;  // the key it was counted under (see finding_list::add)
};

// Collects findings, showing at most a few of one kind in one scope (a relation's data lines,
// the query), so that a mistake repeated on a million lines reads as one.
class finding_list {
 public:
  explicit finding_list(size_t shown_per_kind) : shown_per_kind_(shown_per_kind) {}

  // Adds a finding of kind `kind` (any short key) unless enough of that kind are shown already.
  // The edits of a finding not shown are kept all the same (see take_hidden_edits).
  void add(std::string_view kind, finding f);
  // Ends a scope: one note per kind whose findings were not all shown, after the last shown.
  void end_scope(std::string_view what);
  // The findings, ordered by line and column (a note after the findings at its place).
  std::vector<finding> take();
  // The edits of the findings that were only counted, in the order they came.
  std::vector<edit> take_hidden_edits() { return std::move(hidden_edits_); }

 private:
  struct tally {
    size_t count = 0;
    size_t first_hidden_line = 0;
    size_t first_hidden_column = 0;
    std::string text;  // of the first finding of the kind
  };
  size_t shown_per_kind_;
  std::map<std::string, tally, std::less<>> scope_;
  std::vector<finding> findings_;
  std::vector<edit> hidden_edits_;
};

// The candidate closest to `word` by edit distance, when it is close enough to be a likely
// typo (a difference of case counts as none); "" otherwise.
std::string nearest(std::string_view word, const std::vector<std::string_view>& candidates);

// The candidate that `word` names in another case, or "".
std::string same_but_case(std::string_view word, const std::vector<std::string_view>& candidates);

// " (did you mean 'x'?)" for the nearest candidate, or "".
std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& candidates);

// One finding in the compilers' form: "NAME:LINE:COLUMN: warning: TEXT", then the line itself
// and a caret under the column, then "NAME:LINE:COLUMN: note: NOTE" when there is a note and
// "NAME:LINE:COLUMN: fix: FIX" when there is a fix. `line_text` is the line as it stands in the
// file.
void format_finding(std::string& out, std::string_view name, std::string_view line_text,
                    const finding& f);

// "'R' (a, b)": the quoted name and the attribute names.
std::string names_of(const shape& s);
// "'R' (int, char)": the quoted name and the attribute kinds; `attributes` is any list of entries
// with an `is_char` flag (a shape's attributes, an SQL step's columns).
std::string kinds_of(std::string_view name, const std::vector<bool>& is_char);
template <typename Attributes>
std::string kinds_of(std::string_view name, const Attributes& attributes) {
  std::vector<bool> is_char;
  for (const auto& a : attributes)
    is_char.push_back(a.is_char);
  return kinds_of(name, is_char);
}
inline std::string kinds_of(const shape& s) {
  return kinds_of(s.name, s.attributes);
}

// `text`, a text of lines, with `indent` before each line that is not empty; every line ends
// with a line end.
std::string indented(std::string_view text, std::string_view indent);

// The findings in the compilers' form (see format_finding), for the file `name` whose text is
// `input`; the findings come in line order.
std::string format_findings(std::string_view name, std::string_view input,
                            const std::vector<finding>& findings);

// A finding about a whole file rather than a place in it: "NAME: error: TEXT".
void format_file_finding(std::string& out, std::string_view name, severity level,
                         std::string_view text);

// Writes `text` between single quotes, as UTF-8: bytes that would not show (control bytes, and
// bytes that are not part of a well-formed UTF-8 character) as \xNN.
std::string quoted(std::string_view text);

// A text as relalg stores or compares it, between guillemets: «'Ann» is a text whose first
// character is a quote. Bytes that would not show are written as quoted() writes them.
std::string stored_text(std::string_view text);

// quoted(), for a text that may be long: past `most` bytes it is cut and "..." ends it.
std::string quoted_short(std::string_view text, size_t most = 60);

// "1 field", "2 fields": `n` and the word, plural when n is not 1.
std::string counted(size_t n, std::string_view word, std::string_view words);

// `line` with `edits` (all on it, none whole-line) made; edits that overlap one before them are
// left out.
std::string with_edits(std::string_view line, std::vector<edit> edits);

// "relalg writes \"MESSAGE\"", for a note on the message relalg writes where a finding is.
std::string relalg_writes(std::string_view message);

// The words one after another: "a, b and c".
std::string listed(const std::vector<std::string_view>& words);

}  // namespace relalg
