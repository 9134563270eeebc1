#include "check_lines.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <vector>

#include "check_meant.h"
#include "check_sql.h"
#include "memory.h"
#include "numbers.h"
#include "syntax.h"

namespace relalg {

namespace {

// Characters that slides, word processors and keyboard layouts put where the format needs
// plain ones.
constexpr std::array<lookalike, 18> kLookalikes = {{
    {"\xE2\x80\x98", "U+2018", "a left single quotation mark", "'"},
    {"\xE2\x80\x99", "U+2019", "a right single quotation mark", "'"},
    {"\xE2\x80\x9A", "U+201A", "a single low-9 quotation mark", "'"},
    {"\xE2\x80\x9B", "U+201B", "a single high-reversed-9 quotation mark", "'"},
    {"\xE2\x80\xB2", "U+2032", "a prime", "'"},
    {"\xC2\xB4", "U+00B4", "an acute accent", "'"},
    {"\xE2\x80\x9C", "U+201C", "a left double quotation mark", "'"},
    {"\xE2\x80\x9D", "U+201D", "a right double quotation mark", "'"},
    {"\xE2\x80\x9E", "U+201E", "a double low-9 quotation mark", "'"},
    {"\xC2\xA0", "U+00A0", "a no-break space", " "},
    {"\xE2\x80\xAF", "U+202F", "a narrow no-break space", " "},
    {"\xE2\x80\x89", "U+2009", "a thin space", " "},
    {"\xE2\x80\x93", "U+2013", "an en dash", "-"},
    {"\xE2\x80\x94", "U+2014", "an em dash", "-"},
    {"\xE2\x88\x92", "U+2212", "a minus sign", "-"},
    {"\xEF\xBC\x88", "U+FF08", "a fullwidth left parenthesis", "("},
    {"\xEF\xBC\x89", "U+FF09", "a fullwidth right parenthesis", ")"},
    {"\xEF\xBC\x8C", "U+FF0C", "a fullwidth comma", ","},
}};

// The line as relalg reads it as a query.
std::string without_spaces(std::string_view t) {
  // The result is a string of its own: an offset into it is not an offset into the line.
  return query_of_line(t).text;
}

// A line that reads as a call of an operator: "word(" with an operator's word, ending in ")".
bool looks_like_query(std::string_view line) {
  // Blanks at the ends go first, tabs too, since the test below needs ')' as the very last byte.
  const std::string q = without_spaces(trim_blanks(line));
  if (q.empty() || q.back() != ')') return false;
  const outer_form f = take_outer_form(q);
  // The word must be one find_operator knows as written; a line with another word before its '('
  // is left to may_be_query.
  return f.has_paren && find_operator(f.word) != nullptr;
}

// A line that may be meant as the query: a relation's name (one word, no blanks inside), or a
// call (one word before its first '('). A title reads otherwise: words and spaces, a colon, a
// sentence. Such a line is never taken for a title, however the lines after it read.
bool may_be_query(std::string_view line) {
  const std::string_view t = trim_blanks(line);
  // Without a '(' this is npos, and substr(0, npos) then takes the whole line as the word.
  const size_t paren = t.find('(');
  const std::string_view word = trim_blanks(t.substr(0, paren));
  // Nothing before the '(' still counts as a call that lacks its word, while a blank line, with no
  // '(' either, does not count.
  if (word.empty()) return paren != std::string_view::npos;
  for (const char c : word) {
    // "Sales (2)" passes, because the blank before '(' was trimmed off, but "My sales (2)" fails
    // on the blank inside.
    if (is_blank(c) || c == ':' || c == '!' || c == '?' || c == ';') return false;
  }
  return true;
}

std::string blanks_held(std::string_view line) {
  const bool spaces = line.find(' ') != std::string_view::npos;
  const bool tabs = line.find('\t') != std::string_view::npos;
  // With neither found the answer is "spaces", so the caller must pass a line that looks_empty
  // accepts.
  return spaces && tabs ? "spaces and tabs" : tabs ? "tabs" : "spaces";
}

}  // namespace

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The result is a view into the same bytes, so column_in can still place it in its line. A text of
// blanks alone gives an empty view.
std::string_view trim_blanks(std::string_view t) {
  while (!t.empty() && is_blank(t.front()))
    t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back()))
    t.remove_suffix(1);
  return t;
}

// Offsets count from 0 and columns from 1, in bytes. The part must be a view cut from this very
// line: an equal text in another string does not lie inside it.
size_t column_in(std::string_view line, std::string_view part) {
  const size_t at = offset_within(line, part);
  assert(at != std::string_view::npos);
  return at + 1;
}

finding comment_line(size_t n, const std::string& what) {
  finding f(n, 1, severity::warning, "this line looks like a comment",
            "relalg has no comments: it reads this line as " + what);
  f.fix = "delete the line";
  // The true at the end asks for the whole line to go. Emptying its text would leave an empty
  // line, and that ends a block.
  f.edits.push_back({n, 0, 0, {}, true});
  return f;
}

// The pointer leads into the constant table, so it stays valid, and the same character gives the
// same address each time. No entry's bytes begin another's, so the first match is the only one.
const lookalike* lookalike_at(std::string_view text) {
  if (text.empty()) return nullptr;
  // Plain char may be signed: a byte such as 0xE2 would then be negative and pass for ASCII in the
  // test below.
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return nullptr;
  for (const lookalike& l : kLookalikes) {
    if (text.starts_with(l.bytes)) return &l;
  }
  return nullptr;
}

const lookalike* lookalike_before(std::string_view text) {
  if (text.empty()) return nullptr;
  const auto c = static_cast<unsigned char>(text.back());
  // The last byte of a multi-byte UTF-8 character is also 0x80 or more, so the quick exit for
  // ASCII works from this end too.
  if (c < 0x80) return nullptr;
  for (const lookalike& l : kLookalikes) {
    if (text.ends_with(l.bytes)) return &l;
  }
  return nullptr;
}

std::string in_place_of(const lookalike& l) {
  // Quote, space and minus get wording of their own because the bare character is hard to see in a
  // message; parentheses and the comma take the last branch.
  const std::string plain = l.replacement == "'"   ? "the plain quote '"
                            : l.replacement == " " ? "a plain space"
                            : l.replacement == "-" ? "the plain minus -"
                                                   : "a plain " + quoted(l.replacement);
  return std::string(l.name) + " " + std::string(l.bytes) + " (" + std::string(l.code) +
         ") in place of " + plain;
}

// The views returned are of string literals, so they outlive the call. What is left after the
// three tests is a parenthesis or a comma.
std::string_view lookalike_in_query(const lookalike& l) {
  if (l.replacement == "'") {
    return "relalg knows only the plain quote: it takes these bytes for part of the literal, and "
           "drops the literal's first and last bytes in their place";
  }
  if (l.replacement == " ") {
    return "relalg removes only plain spaces from the query: this one stays part of the name or "
           "literal it touches";
  }
  if (l.replacement == "-") {
    return "relalg knows only the plain minus: it reads a number that starts with this one as 0";
  }
  return "relalg cuts the query only at plain parentheses and commas, so it is taken apart "
         "elsewhere";
}

std::string in_place_of(const lookalike& open, const lookalike& close) {
  const auto named = [](const lookalike& l) {
    return std::string(l.name) + " " + std::string(l.bytes) + " (" + std::string(l.code) + ")";
  };
  // Addresses are compared, not contents: both references must come from the table, as
  // lookalike_at and lookalike_before give them. A copy of an entry would be named twice.
  return (&open == &close ? named(open) + " on both sides" : named(open) + " and " + named(close)) +
         " in place of plain quotes '";
}

namespace {

// A field without its blanks, and without spaces that only look like blanks, on either side.
std::string_view without_blanks(std::string_view f) {
  // Plain and look-alike blanks can alternate, so passes repeat until one removes nothing. For
  // space, no-break space, space, 5, the first pass takes two characters, the second the last
  // space, and the third ends the loop.
  for (;;) {
    const std::string_view before = f;
    f = trim_blanks(f);
    if (const lookalike* l = lookalike_at(f); l != nullptr && l->replacement == " ") {
      f.remove_prefix(l->bytes.size());
    }
    if (const lookalike* l = lookalike_before(f); l != nullptr && l->replacement == " ") {
      f.remove_suffix(l->bytes.size());
    }
    if (f.size() == before.size()) return f;
  }
}

// Puts a text between plain quotes where that is clear. Otherwise the result lacks a quote at one
// end or both, which is how fixed_field sees that it must keep the original.
std::string fixed_text_field(std::string_view t) {
  std::string out(t);
  if (const lookalike* l = lookalike_at(t); l != nullptr && l->replacement == "'") {
    out = "'" + out.substr(l->bytes.size());
  }
  // This looks at out, not t: when the field is one look-alike quote, out is already the single
  // byte ', and taking three bytes off its length would wrap around.
  if (const lookalike* l = lookalike_before(out); l != nullptr && l->replacement == "'") {
    out = out.substr(0, out.size() - l->bytes.size()) + "'";
  }
  if (out.size() >= 2 && out.front() == '\'' && out.back() == '\'') return out;
  if (out.size() >= 2 && out.front() == '"' && out.back() == '"') {
    return "'" + out.substr(1, out.size() - 2) + "'";
  }
  // A bare Ann becomes 'Ann'. An empty field, or one with a stray quote somewhere, gets no quotes,
  // since the quotes added could pair with the wrong one.
  if (!out.empty() && out.find('\'') == std::string::npos) return "'" + out + "'";
  return out;
}

std::string fixed_integer_field(std::string_view t) {
  std::string out(t);
  const auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Three bytes at least leave one between the quotes, so inner[0] below exists.
  if (out.size() >= 3 && out.front() == '\'' && out.back() == '\'') {
    const std::string inner = out.substr(1, out.size() - 2);
    // The sign test is a bool used as an offset, 0 or 1: '-3' loses its quotes because 3 is all
    // digits, while '-' and 'x1' keep them.
    if (digits(std::string_view(inner).substr(inner[0] == '-' || inner[0] == '+'))) out = inner;
  }
  // The dash becomes '-' only where nothing but digits follow: an en dash before 5 gives -5, a
  // dash alone or before a word stays.
  if (const lookalike* l = lookalike_at(out); l != nullptr && l->replacement == "-") {
    if (digits(std::string_view(out).substr(l->bytes.size()))) {
      out = "-" + out.substr(l->bytes.size());
    }
  }
  return out;
}

}  // namespace

std::string fixed_field(std::string_view field, bool is_char) {
  const std::string_view t = without_blanks(field);
  if (is_char) {
    std::string out = fixed_text_field(t);
    // A text the fix cannot put between quotes stays as it is, blanks and all.
    return out.size() >= 2 && out.front() == '\'' && out.back() == '\'' ? out : std::string(field);
  }
  // Blanks around a number change nothing, and go where the field is a number.
  std::string out = fixed_integer_field(t);
  const std::string_view digits =
      std::string_view(out).substr(out.starts_with('-') || out.starts_with('+'));
  const bool number =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  // " 15 " comes back as 15, but " abc " comes back with its blanks, because no integer could be
  // read from it.
  return number || out != t ? out : std::string(field);
}

std::string fixed_record(std::string_view line, const shape& s) {
  // A quote that opens or closes a text without its partner most likely pairs up across a comma
  // ('Lee, Ann'): which fields were meant is not for a fix to guess.
  const auto is_quote = [](const lookalike* l) { return l != nullptr && l->replacement == "'"; };
  // This first pass only looks. One text field with an unpaired quote returns the whole line
  // untouched, before the second pass has rewritten anything.
  std::string_view fields = line;
  for (size_t i = 0; i < s.attributes.size(); ++i) {
    const size_t comma = fields.find(',');
    const std::string_view f = without_blanks(fields.substr(0, comma));
    if (s.attributes[i].is_char && !s.attributes[i].type_named) {
      const bool opens = f.starts_with('\'') || is_quote(lookalike_at(f));
      // A lone ' both starts and ends its field. Asking for two bytes counts it as opening only,
      // so it fails the comparison below.
      const bool closes = (f.size() >= 2 && f.ends_with('\'')) || is_quote(lookalike_before(f));
      if (opens != closes || (f.size() == 1 && opens)) return std::string(line);
    }
    if (comma == std::string_view::npos) break;
    fields.remove_prefix(comma + 1);
  }
  std::string out;
  std::string_view rest = line;
  for (size_t i = 0; i < s.attributes.size(); ++i) {
    const size_t comma = rest.find(',');
    if (i > 0) out += ',';
    // A value whose attribute's type has a finding is for a person to write, once the type is.
    const std::string_view field = rest.substr(0, comma);
    out += s.attributes[i].type_named ? std::string(field)
                                      : fixed_field(field, s.attributes[i].is_char);
    if (comma == std::string_view::npos) return out;  // too few fields: none are made up
    rest.remove_prefix(comma + 1);
  }
  // The loop took the comma after the last attribute's field, so it is put back before the
  // surplus: with two attributes, "1,2,3" leaves "1,2" in out and "3" in rest.
  if (line.size() > 0 && rest.data() != line.data()) {
    out += ',';
    out += rest;
  }
  return out;
}

bool looks_like_comment(std::string_view line) {
  const std::string_view t = trim_blanks(line);
  return t.starts_with("#") || t.starts_with("//") || t.starts_with("--") || t.starts_with("/*") ||
         t.starts_with("%");
}

// A line of no bytes at all is not meant here: relalg ends a block there, while a line of blanks
// only looks as if it did.
bool looks_empty(std::string_view line) {
  return !line.empty() && trim_blanks(line).empty();
}

finding look_empty_line(std::string_view line, size_t n, std::string_view what_relalg_does,
                        bool loses) {
  finding f(n, 1, loses ? severity::error : severity::warning,
            "this line holds only " + blanks_held(line) + ": it looks empty, but is not",
            "relalg " + std::string(what_relalg_does));
  f.fix = "leave the line empty";
  // The edit replaces the text from 0 to the line's end with nothing and keeps the line itself, so
  // that it becomes the separator it looks like.
  f.edits.push_back({n, 0, line.size(), {}});
  return f;
}

bool looks_like_record(std::string_view line, const shape& s) {
  // This also guards the reads of attributes[0] further down.
  if (s.attributes.empty() || line.empty()) return false;
  size_t fields = 1;
  for (const char c : line)
    fields += c == ',' ? 1 : 0;
  // Commas inside quotes count too, as in fixed_record: 'Lee, Ann' makes two fields.
  if (fields != s.attributes.size()) return false;
  const std::string_view first = trim_blanks(line.substr(0, line.find(',')));
  // Only the opening quote is asked for, so a text with a missing or misplaced closing quote still
  // reads as a record.
  if (s.attributes[0].is_char) return first.starts_with('\'');
  const std::string_view digits = first.substr(first.starts_with('-') || first.starts_with('+'));
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

finding empty_line_after_header(const shape& s, size_t header_line, size_t records_line,
                                std::string_view records_first_line) {
  const size_t first_empty = header_line + 1;
  const std::string lines = records_line - first_empty == 1
                                ? "this empty line"
                                : "the empty lines up to line " + std::to_string(records_line - 1);
  finding f(first_empty, 1, severity::error,
            "an empty line right after the header of " + quoted(s.name) + ", before its records",
            "relalg ends a block at its first empty line: " + quoted(s.name) +
                " gets no records, and line " + std::to_string(records_line) +
                " becomes the header of a relation named " +
                quoted_short(cut_header(records_first_line).name, 30));
  f.fix = "delete " + lines;
  for (size_t k = first_empty; k < records_line; ++k)
    f.edits.push_back({k, 0, 0, {}, true});
  return f;
}

std::optional<title_above> title_line(std::string_view first, line_reader after) {
  if (trim_blanks(first).empty() || looks_like_query(first) || may_be_query(first))
    return std::nullopt;
  // A title is most often followed at once by the query, at most by an empty line or two.
  for (int k = 0; k < 3 && !after.eof(); ++k) {
    const std::string_view line = after.next();
    if (line.empty() || looks_empty(line) || looks_like_comment(line)) continue;
    if (!looks_like_query(line)) return std::nullopt;
    title_above t;
    t.query_number = after.line_number();
    t.query = line;
    const std::string q = without_spaces(first);
    t.f = finding(1, 1, severity::error, "line 1 must be the query, and this looks like a title",
                  "relalg evaluates " + quoted_short(q, 40) + " as the query, and reads line " +
                      std::to_string(t.query_number) +
                      ", the query, as the header of a relation named " +
                      quoted_short(cut_header(line).name, 30));
    t.f.fix = t.query_number == 2 ? std::string("delete line 1, so that the query stands first")
                                  : "delete lines 1 to " + std::to_string(t.query_number - 1) +
                                        ", so that the query stands first";
    for (size_t n = 1; n < t.query_number; ++n)
      t.f.edits.push_back({n, 0, 0, {}, true});
    return t;
  }
  return std::nullopt;
}

namespace {

// A list after a '(' that names a type: "int" or "char(" standing as a word of their own.
bool typed_list(std::string_view line) {
  // Asks less than looks_like_header, neither a name in front nor a ')' at the end, so that a
  // damaged header is still told from a piece of a query.
  const size_t p = line.find('(');
  if (p == std::string_view::npos) return false;
  const std::string_view list = line.substr(p);
  const auto stands = [&](std::string_view word, bool open_end) {
    // Goes on past a hit inside a longer word: in "(point int)" the first "int" follows an 'o' and
    // fails, the second follows a blank and passes.
    for (size_t at = list.find(word); at != std::string_view::npos; at = list.find(word, at + 1)) {
      const char before = list[at - 1];  // list[0] is the '('
      const size_t end = at + word.size();
      const bool after = open_end || end >= list.size() || list[end] == ',' || list[end] == ')' ||
                         is_blank(list[end]);
      if ((before == '(' || before == ',' || is_blank(before)) && after) return true;
    }
    return false;
  };
  // "char(" brings its own '(' and a length follows, so what stands after it is not tested.
  return stands("int", false) || stands("char(", true);
}

}  // namespace

std::optional<continued_query> query_continued(std::string_view first, line_reader after) {
  const auto open = [](std::string_view text) {
    const std::string q = without_spaces(text);
    // With an odd number of quotes they are not taken as bounds of literals; otherwise one stray
    // quote would hide the parentheses after it.
    const paren_count p = count_parentheses(q, quotes_pair(q));
    // A text with a ')' too many gives 0 as well: more lines cannot mend it.
    return p.extra == 0 ? p.missing : 0;
  };
  if (open(first) == 0) return std::nullopt;
  // Continued, not merely short of a ')': line 1 stops after a ',' or '(', or the next line is
  // indented.
  const std::string_view end = trim_blanks(first);
  const bool stops = end.ends_with(',') || end.ends_with('(');
  std::string joined(end);
  // A query is rarely spread over more lines than this; a longer run is something else.
  for (int k = 0; k < 8 && !after.eof(); ++k) {
    const std::string_view line = after.next();
    // An empty or blank line ends the search, which also makes line[0] below valid.
    if (trim_blanks(line).empty()) return std::nullopt;
    if (k == 0 && !stops && !is_blank(line[0])) return std::nullopt;
    // A header after line 1 starts the relations (the query was short of a ')'), also one that
    // its fixes would make a header.
    if (looks_like_header(trim_blanks(line)) || typed_list(line) || looks_like_comment(line)) {
      return std::nullopt;
    }
    joined += ' ';
    joined += trim_blanks(line);
    // The whole text is counted afresh each time, because a new line can change whether the quotes
    // pair, and with that which parentheses count.
    const std::string q = without_spaces(joined);
    const paren_count p = count_parentheses(q, quotes_pair(q));
    if (p.extra > 0) return std::nullopt;
    if (p.missing > 0) continue;
    continued_query c;
    c.last_line = after.line_number();
    c.query = joined;
    const std::string lines =
        c.last_line == 2 ? std::string("line 2") : "lines 2 to " + std::to_string(c.last_line);
    c.f = finding(
        1, 1, severity::error, "the query goes on over " + lines + ", but it must be line 1 alone",
        "relalg reads only line 1 as the query, where no ')' closes its calls, and " + lines +
            " as the header of a relation named " + quoted_short(cut_header(line).name, 30));
    c.f.fix = "join the lines: " + joined;
    c.f.edits.push_back({1, 0, first.size(), joined});
    for (size_t n = 2; n <= c.last_line; ++n)
      c.f.edits.push_back({n, 0, 0, {}, true});
    return c;
  }
  return std::nullopt;
}

// Expects a line without blanks in front or behind; query_continued trims before asking.
bool looks_like_header(std::string_view line) {
  if (line.empty() || line.back() != ')') return false;
  const char c = line[0];
  // Written as ranges because isalpha depends on the locale and is undefined for a negative char.
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  const size_t p = line.find('(');
  if (p == std::string_view::npos) return false;
  const std::string_view list = line.substr(p);
  // The space before the type is required: R(int) is no header here, though typed_list accepts its
  // list.
  return list.find(" int") != std::string_view::npos ||
         list.find(" char(") != std::string_view::npos;
}

bool reads_as_relalg_input(std::string_view input) {
  line_reader in(input);
  const std::string_view first = in.next();
  const size_t cr = first.find('\r');
  // A '\r' as the last byte belongs to a CR LF line end and is left alone; only one with text
  // after it shows the old style.
  if (cr != std::string_view::npos && cr + 1 < first.size()) {
    // Old Mac line ends: relalg-check reads the file as its fix makes it, with line feeds.
    std::string fixed(input);
    for (size_t i = 0; i < fixed.size(); ++i) {
      // A '\r' before '\n' stays. Afterwards no lone '\r' is left, so the call below cannot come
      // back to this branch.
      if (fixed[i] == '\r' && (i + 1 == fixed.size() || fixed[i + 1] != '\n')) fixed[i] = '\n';
    }
    return reads_as_relalg_input(fixed);
  }
  if (looks_like_query(first) || sql_query(first) || query_continued(first, in) ||
      title_line(first, in)) {
    return true;
  }
  // A bare name or an unknown call is weak evidence, as plain text has such lines too. It counts
  // only with a header further down, at any distance: "R" and later "R(a int)" gives true.
  if (trim_blanks(first).empty() || !may_be_query(first)) return false;
  for (line_reader rest = in; !rest.eof();) {
    const std::string_view line = rest.next();
    // A header, or what relalg reads as one: a word and "(".
    if (looks_like_header(line) || (line.find('(') != std::string_view::npos && may_be_query(line)))
      return true;
  }
  return false;
}

}  // namespace relalg
