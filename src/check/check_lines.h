// relalg-check on whole lines of an input and on characters that only look like the format's:
// a line that looks empty but holds blanks, a comment line, an empty line right after a header,
// a title above the query, typographic quotes, dashes and spaces pasted from slides. Each finding
// names the cause and carries its fix; the checks after it read the file as the fix would make it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "check_shape.h"
#include "finding.h"
#include "reader.h"

namespace relalg {

// A character that looks like one the format needs, and that one.
struct lookalike {
  std::string_view bytes;        // as UTF-8
  std::string_view code;         // "U+2018"
  std::string_view name;         // "left single quotation mark"
  std::string_view replacement;  // "'"
};

// The look-alike at the start of `text`, or nullptr.
const lookalike* lookalike_at(std::string_view text);
// The look-alike at the end of `text`, or nullptr.
const lookalike* lookalike_before(std::string_view text);

// "a left single quotation mark ‘ (U+2018) in place of the plain quote '".
std::string in_place_of(const lookalike& l);
// What relalg makes of `l` in the query.
std::string_view lookalike_in_query(const lookalike& l);
// The same for two quotes around a text.
std::string in_place_of(const lookalike& open, const lookalike& close);

// A data line of `s` as it reads with each field written as the format asks: no blanks around
// it, a text between plain single quotes, an integer without quotes and with a plain minus.
// Fields it cannot tell how to write, and fields past the schema, stay as they are.
std::string fixed_record(std::string_view line, const shape& s);
// One field of it, of a text attribute or an integer one.
std::string fixed_field(std::string_view field, bool is_char);

// A space or a tab.
bool is_blank(char c);
// `t` without the spaces and tabs at its ends.
std::string_view trim_blanks(std::string_view t);

// The column (from 1) where `part` stands in `line`. REQUIRES: `part` lies inside `line`, as
// every cut of the line does.
size_t column_in(std::string_view line, std::string_view part);

// A finding on line `n`, which looks like a comment and which relalg reads as `what`.
finding comment_line(size_t n, const std::string& what);

// True for a line that starts the way comments do in other languages ("#", "//", "--", ...).
bool looks_like_comment(std::string_view line);

// True for a line that is not empty but holds only spaces and tabs.
bool looks_empty(std::string_view line);

// A finding on a line that looks empty but is not, line `n`: `what_relalg_does` continues
// "relalg ...". An error where it costs a relation (`loses`), else a warning.
finding look_empty_line(std::string_view line, size_t n, std::string_view what_relalg_does,
                        bool loses);

// True for a line that reads as a record of `s`: as many fields as attributes, the first of its
// attribute's kind.
bool looks_like_record(std::string_view line, const shape& s);

// An empty line right after the header of `s` (line `header_line`), followed by lines that read
// as its records from line `records_line` on: the finding, on the first empty line.
finding empty_line_after_header(const shape& s, size_t header_line, size_t records_line,
                                std::string_view records_first_line);

// A title above the query: when line 1 does not read as a query and the next non-empty line
// does, that line's number and text, and the finding on line 1. `after` reads from line 2.
struct title_above {
  finding f;
  size_t query_number = 0;
  std::string_view query;
};
std::optional<title_above> title_line(std::string_view first, line_reader after);

// A query written over several lines: line 1 opens more parentheses than it closes, and the
// lines after it (up to an empty one) close them. The finding on line 1 (its fix joins the
// lines), the last line the query takes, and the query as joined.
struct continued_query {
  finding f;
  size_t last_line = 0;
  std::string query;
};
std::optional<continued_query> query_continued(std::string_view first, line_reader after);

// A line that reads as a header: a name, "(", at least one typed attribute, ")" at the end.
bool looks_like_header(std::string_view line);

// relalg-check's reading of line 1, for editors that must tell relalg's files from other text:
// true when line 1 reads as a query, as SQL, as a query continued on the lines after it, or as
// a title above the query, or when it may be meant as the query (a name, a call) and a line
// that relalg reads as a header (a word and "(") follows. A file with old Mac line ends is read as
// its fix makes it.
bool reads_as_relalg_input(std::string_view input);

}  // namespace relalg
