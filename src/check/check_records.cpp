/*
 * Checks one data line against its block's schema and proposes a rewritten line where a field is
 * not in the expected form. A comment, a header or a comma inside a text ends the check early,
 * because the later checks would then only report its consequences. Otherwise the fields are
 * counted first and then checked one by one as text or integer. The line and shape under check are
 * kept in record_, which must be set before a field check runs, since add_record_fix builds the
 * fix from it.
 */
#include "check_records.h"

#include <string>

#include "check_header.h"
#include "check_lines.h"
#include "numbers.h"
#include "reader.h"

namespace relalg {

void record_checker::add(std::string_view kind, size_t line, size_t column, severity level,
                         std::string text, std::string note) {
  out_.add(kind, finding{line, column, level, std::move(text), std::move(note)});
}

bool record_checker::check(std::string_view line, size_t n, const shape& s) {
  if (looks_like_comment(line)) {
    add("comment", comment_line(n, "a record of " + quoted(s.name)));
    // A comment is one stray line, so the caller goes on with the rest of the block; a header
    // below returns false because the following lines belong to another relation.
    return true;
  }
  if (looks_like_header(line)) {
    finding f(n, 1, severity::error,
              "this looks like a header, but no empty line ends the block before it",
              "relalg reads it, and every line up to the next empty line, as records of " +
                  quoted(s.name));
    f.fix = "an empty line before it";
    // Puts a line break at the very start of the line and replaces nothing, which leaves an empty
    // line above the header.
    f.edits.push_back({n, 0, 0, "\n"});
    add("no empty line", std::move(f));
    return false;
  }
  const size_t width = s.attributes.size();
  // Holds views of the caller's line and shape, so it is good only while this call runs.
  record_ = {line, n, &s};
  // A comma inside a text shifts the fields after it, so counting them or checking their kinds
  // would give misleading findings.
  if (comma_in_text(line, n, s)) return true;

  size_t fields = 1;
  size_t extra_comma = std::string_view::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ',') continue;
    if (fields == width) extra_comma = i;
    ++fields;
  }
  const auto counts = [&] {
    return counted(fields, "field", "fields") + " for " + counted(width, "attribute", "attributes");
  };
  if (fields < width) {
    // The column is one past the end of the line, where the missing field would start;
    // attributes[fields] is the first attribute without a field of its own.
    add("fields", n, line.size() + 1, severity::warning, counts(),
        "relalg repeats the last field for " + quoted(s.attributes[fields].name) +
            (fields + 1 < width ? " and the attributes after it" : ""));
  } else if (fields > width) {
    add("fields", n, extra_comma + 1, severity::warning, counts(),
        "relalg ignores the rest of the line from here");
  }

  std::string_view rest = line;
  const char* previous = nullptr;
  for (size_t i = 0; i < width; ++i) {
    const std::string_view f = next_field(rest);
    // Compares positions, not contents: in 1,1 the two fields read alike but start at different
    // bytes, so both are checked.
    if (f.data() == previous) break;  // a repeated last field was checked once already
    previous = f.data();
    if (s.attributes[i].type_named) continue;
    const size_t col = column_in(line, f);
    if (s.attributes[i].is_char) {
      check_char_field(f, n, col);
    } else {
      check_int_field(f, n, col);
    }
  }
  return true;
}

bool record_checker::comma_in_text(std::string_view line, size_t n, const shape& s) {
  std::string_view rest = line;
  for (size_t i = 0; i < s.attributes.size(); ++i) {
    const std::string_view f = next_field(rest);
    const std::string_view t = trim_blanks(f);
    // Passes over fields that cannot be the start of a split text. The size test keeps a lone
    // quote from counting as both the opening and the closing one.
    if (!s.attributes[i].is_char || s.attributes[i].type_named || !t.starts_with('\'') ||
        (t.size() >= 2 && t.ends_with('\''))) {
      continue;
    }
    // column_in counts from 1, so this is the offset of the comma right after the field. In
    // 1,'Lee, Ann' the field 'Lee has column 3 and size 4, giving offset 6 and a finding at column
    // 7.
    const size_t comma = column_in(line, f) - 1 + f.size();
    // The last field has no comma after it, so its quote is simply not closed; that case, like a
    // line without a later quote, is left to the ordinary field checks.
    if (comma >= line.size()) return false;
    const std::string_view after = line.substr(comma + 1);
    const size_t close = after.find('\'');
    if (close == std::string_view::npos) return false;
    add("comma in text", n, comma + 1, severity::warning, "a comma inside a text",
        "relalg ends every field at a comma, also between quotes: it stores " +
            stored_text(unquote(f)) + " and reads what follows as the next field");
    return true;
  }
  return false;
}

void record_checker::check_char_field(std::string_view f, size_t n, size_t col) {
  const std::string_view t = trim_blanks(f);
  const bool quoted_text = t.size() >= 2 && t.front() == '\'' && t.back() == '\'';
  if (quoted_text && t.size() != f.size()) {
    // With blanks on both sides the leading one is reported. A trailing one is placed at the
    // field's last character: a field of 6 characters at column 3 gives column 8.
    const bool before = is_blank(f.front());
    const char blank = before ? f.front() : f.back();
    add_record_fix("blank",
                   finding(n, before ? col : col + f.size() - 1, severity::warning,
                           std::string(blank == '\t' ? "a tab" : "a space") +
                               (before ? " before this field" : " after this field"),
                           "relalg drops a text field's first and last characters, "
                           "whatever they are: it stores the text " +
                               stored_text(unquote(f))),
                   f, true);
  } else if (!quoted_text) {
    const lookalike* first = lookalike_at(t);
    const lookalike* last = lookalike_before(t);
    if (first != nullptr || last != nullptr) {
      // The pointer difference is the number of leading blanks that trimming removed. For a
      // lookalike at the end, its own byte length is taken off so that the column is that of its
      // first byte.
      const size_t at = first != nullptr ? col + static_cast<size_t>(t.data() - f.data())
                                         : col + static_cast<size_t>(t.data() - f.data()) +
                                               t.size() - last->bytes.size();
      // The size test rules out a field made of one lookalike, which is found at both ends but is
      // no pair.
      const bool pair = first != nullptr && last != nullptr && first->replacement == "'" &&
                        last->replacement == "'" && t.size() > first->bytes.size();
      add_record_fix(
          "lookalike",
          finding(n, at, severity::warning,
                  pair ? in_place_of(*first, *last) : in_place_of(first ? *first : *last),
                  "relalg drops a text field's first and last bytes, whatever they "
                  "are, and stores " +
                      stored_text(unquote(f))),
          f, true);
      return;
    }
    add_record_fix("unquoted",
                   finding(n, col, severity::warning, "this text is not between single quotes",
                           "relalg drops a text field's first and last characters "
                           "unseen and stores " +
                               stored_text(unquote(f))),
                   f, true);
  }
}

void record_checker::check_int_field(std::string_view f, size_t n, size_t col) {
  // atoi skips leading white space and stops at the first other character: spaces around a
  // number change nothing.
  const std::string_view t = trim_blanks(f);
  if (!is_plain_number(t)) {
    const std::string reads = "relalg reads it as " + std::to_string(parse_int(f));
    // Applies when changing the leading lookalike to a minus sign is enough to make a number; with
    // anything else wrong the field gets the general finding below.
    if (const lookalike* l = lookalike_at(t);
        l != nullptr && l->replacement == "-" && is_plain_number(t.substr(l->bytes.size()))) {
      add_record_fix("lookalike",
                     finding(n, col + static_cast<size_t>(t.data() - f.data()), severity::warning,
                             in_place_of(*l), reads),
                     f, false);
      return;
    }
    // "19.99" is a number, just not one relalg reads whole.
    const bool decimal = t.find_first_not_of("+-0123456789.") == std::string_view::npos &&
                         t.find('.') != std::string_view::npos &&
                         t.find_first_of("0123456789") != std::string_view::npos;
    add_record_fix(
        "number",
        finding(n, col, severity::warning,
                t.empty()
                    ? std::string("an empty integer field")
                    : quoted(t) + (decimal ? " is not an integer" : " is not a number") +
                          (t.size() >= 2 && t.front() == '\'' ? " (integers take no quotes)" : ""),
                reads),
        f, false);
  } else if (beyond_32_bits(t)) {
    // Goes through add and not add_record_fix, so this finding carries no rewritten line.
    add("range", n, col, severity::warning, quoted(t) + " is beyond the 32-bit range",
        "relalg reads it as " + std::to_string(parse_int(f)));
  }
}

void record_checker::add_record_fix(std::string_view kind, finding f, std::string_view field,
                                    bool is_char) {
  // The whole line is rewritten, not just this field, so several findings on one line offer the
  // same replacement instead of edits that overlap.
  std::string fixed = fixed_record(record_.text, *record_.of);
  // Where the rewrite leaves this field as it is, the finding gets no fix, even if other fields of
  // the line would change.
  if (fixed_field(field, is_char) != field) {
    // The edit takes a copy before the text is moved into `fix`; the other order would leave the
    // edit without its text.
    f.edits.push_back({record_.n, 0, record_.text.size(), fixed});
    f.fix = std::move(fixed);
  }
  add(kind, std::move(f));
}

}  // namespace relalg
