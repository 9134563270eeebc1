/*
 * Checks a whole relalg input text and returns findings that say where a line departs from the
 * expected form and what relalg makes of it. The first line is kept as the query; after it,
 * headers are searched for one by one, and each header found is checked together with the data
 * lines of its block. Each block leaves behind the shape of its relation, and the query is checked
 * last, against all these shapes. The findings gather in one list, which is emptied into the
 * result at the end. Formatting is a second, separate walk over the same text that pairs findings
 * with their lines.
 */
#include "check_input.h"

#include <cassert>
#include <string>

#include "check_query.h"
#include "memory.h"
#include "numbers.h"
#include "reader.h"

namespace relalg {

namespace {

// Findings of one kind shown per relation (and for the query) before they are only counted.
constexpr size_t kShownPerKind = 3;

// Other white space, such as a carriage return, is no blank here and stays part of the field.
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The result is a view into the bytes of `t`, not a copy; a text of blanks alone becomes empty.
std::string_view trim_blanks(std::string_view t) {
  while (!t.empty() && is_blank(t.front()))
    t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back()))
    t.remove_suffix(1);
  return t;
}

// Goes by the opening mark alone, after blanks. A record such as "-5,3" passes, since a single '-'
// is not enough.
bool looks_like_comment(std::string_view line) {
  const std::string_view t = trim_blanks(line);
  return t.starts_with("#") || t.starts_with("//") || t.starts_with("--") || t.starts_with("/*") ||
         t.starts_with("%");
}

// A line that reads as a header: a name, "(", at least one typed attribute, ")" at the end.
bool looks_like_header(std::string_view line) {
  // The test for an empty line must come first: back() and line[0] need at least one character.
  if (line.empty() || line.back() != ')') return false;
  const char c = line[0];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  const size_t p = line.find('(');
  if (p == std::string_view::npos) return false;
  // Searching from the '(' on keeps a " int" in front of it from counting as a typed attribute.
  const std::string_view list = line.substr(p);
  return list.find(" int") != std::string_view::npos ||
         list.find(" char(") != std::string_view::npos;
}

// An attribute's type as written: between the space after its name and the comma (or the end
// of the attribute list).
bool is_known_type(std::string_view type) {
  if (type == "int") return true;
  if (!type.starts_with("char(") || !type.ends_with(")")) return false;
  // The 6 is "char(" and ")": in "char(20)" the digits are the 2 characters from offset 5.
  // "char()" leaves none and is refused, as are signed lengths such as "char(+5)".
  const std::string_view digits = type.substr(5, type.size() - 6);
  return !digits.empty() && is_plain_number(digits) && digits[0] != '-' && digits[0] != '+';
}

// Serves for one run: run() moves the shapes out of relations_ and takes the findings out of out_.
// It holds only a view of the input, which must outlive it.
class input_checker {
 public:
  explicit input_checker(std::string_view input) : input_(input), out_(kShownPerKind) {}

  std::vector<finding> run() {
    line_reader in(input_);
    const std::string_view query = in.next();
    std::string_view line;
    for (;;) {
      const header_search how = find_header(in, line);
      if (how == header_search::end) break;
      // Fetched before block() moves the reader past the header.
      const size_t n = in.line_number();
      if (how == header_search::too_many_empty_lines) {
        ignored_after_empty_lines(in, line, n);
        break;
      }
      // Nothing is added to relations_ here, so the query is checked without this relation, just
      // as relalg evaluates it.
      if (how == header_search::header_without_line_end) {
        add("last header", n, 1, severity::warning, "a header on the last line, without a line end",
            "relalg does not use it: relation " + quoted(cut_header(line).name) +
                " is not loaded; end the line");
        break;
      }
      block(in, line, n);
    }
    std::vector<shape> shapes;
    shapes.reserve(relations_.size());
    // Moving the shapes is possible only now: block() compares the names in relations_ for as long
    // as headers are being read.
    for (loaded_relation& rel : relations_)
      shapes.push_back(std::move(rel.s));
    check_query(query, shapes, out_);
    return out_.take();
  }

 private:
  // `kind` is what findings are counted by, so different texts under one kind, such as the several
  // "header" ones, share the same allowance.
  void add(std::string_view kind, size_t line, size_t column, severity level, std::string text,
           std::string note = {}) {
    out_.add(kind, finding{line, column, level, std::move(text), std::move(note)});
  }

  // REQUIRES: `part` lies inside `line`, as every cut of the line does.
  static size_t column_in(std::string_view line, std::string_view part) {
    // Columns count from 1, so callers that need an offset subtract 1 again. An empty part at the
    // line's end gives the column after its last character.
    const size_t at = offset_within(line, part);
    assert(at != std::string_view::npos);
    return at + 1;
  }

  // The search for a header read its last allowed line: anything after it is never read.
  void ignored_after_empty_lines(line_reader& in, std::string_view line, size_t n) {
    // Moves on to the next line with content, so that the finding points at the first text that is
    // lost, not at an empty line.
    while (line.empty() && !in.eof()) {
      line = in.next();
      n = in.line_number();
    }
    // Only empty lines were left, so nothing is ignored and there is nothing to report.
    if (line.empty()) return;
    add("empty lines", n, 1, severity::error, "more than 54 empty lines before this line",
        "relalg stops reading after 54 empty lines in a row: this line and everything after it "
        "are ignored");
  }

  // Expects the reader just past the header and takes it past the block's closing empty line, or
  // to the end of the input. Lines are consumed even when they go unchecked; otherwise the next
  // search for a header would start among this block's records.
  void block(line_reader& in, std::string_view header, size_t n) {
    const header_cut cut = cut_header(header);
    loaded_relation rel{shape_of(cut), n};
    const bool usable = check_header(header, n, cut);
    const std::string what = "the records of " + quoted(rel.s.name);
    for (const loaded_relation& earlier : relations_) {
      // Stops at the first match, so a third relation of the same name is also told of the first
      // one's line. The later relation is still checked and stored.
      if (earlier.s.name == rel.s.name) {
        add("twice", n, 1, severity::warning,
            "a second relation named " + quoted(rel.s.name) + " (the first is on line " +
                std::to_string(earlier.header_line) + ")",
            "queries find only the first");
        break;
      }
    }
    // Once set, it stays set for the block: the lines are read but not compared with a schema that
    // does not fit them.
    bool quiet = !usable;
    for (;;) {
      const std::string_view line = in.next();
      if (line.empty()) break;
      if (!quiet) quiet = !check_data_line(line, in.line_number(), rel.s);
      // Tested after the line has been checked, so a last record without a line end is not
      // skipped.
      if (in.eof()) break;
    }
    // Closes the scope that the header's and the records' findings share, so the next relation
    // starts with a fresh allowance.
    out_.end_scope(what);
    relations_.push_back(std::move(rel));
  }

  // The relation's name and schema as the reader makes them of its header.
  static shape shape_of(const header_cut& cut) {
    shape s;
    s.known = true;
    s.name = std::string(cut.name);
    // Takes the type that relalg makes of the attribute, not the one written, so records under an
    // unknown type are checked as relalg reads them.
    for (const attribute_cut& a : cut.attributes)
      s.attributes.push_back({std::string(a.name), attribute_of(a).is_char});
    return s;
  }

  // The header `line`, cut into `cut`. False when the block's data lines cannot be checked
  // against it.
  bool check_header(std::string_view line, size_t n, const header_cut& cut) {
    // Comes before the other checks and ends them, so one stray comment does not also raise
    // findings on brackets and types.
    if (looks_like_comment(line)) {
      add("comment", n, 1, severity::warning, "this line looks like a comment",
          "relalg has no comments: it reads this line as the header of a relation named " +
              quoted(cut.name));
      return false;
    }
    const size_t p = line.find('(');
    if (p == std::string_view::npos) {
      add("header", n, 1, severity::warning, "a header without '('",
          "relalg takes the whole line as the relation's name");
      return false;
    }
    check_name(cut, n);
    check_closing(line, p, n);
    check_comma_spaces(line, cut, n);
    check_types(line, cut, n);
    check_unread_rest(line, cut, n);
    // At least one attribute is needed: check_data_line() compares the fields of a record with
    // their number.
    return !cut.attributes.empty();
  }

  void check_name(const header_cut& cut, size_t n) {
    const size_t sp = cut.name.find(' ');
    if (sp == std::string_view::npos) return;
    add("header", n, sp + 1, severity::warning, "a space in the relation's name",
        "relalg names the relation " + quoted(cut.name) +
            ", which no query can name: spaces are removed from the query");
  }

  // `open` is the place of the first '('.
  void check_closing(std::string_view line, size_t open, size_t n) {
    // Both conditions are needed. "S(a int, b char(5)" ends in ')' but leaves depth 1, as that
    // bracket closes only the type; "S(a int) x" has depth 0 but ends in 'x'. Both are reported.
    int depth = 0;
    for (const char c : line.substr(open))
      depth += c == '(' ? 1 : (c == ')' ? -1 : 0);
    if (depth <= 0 && line.back() == ')') return;
    add("header", n, line.size(), severity::warning, "no ')' closes the attribute list",
        "relalg drops the header's last character all the same, here " +
            quoted(line.substr(line.size() - 1)));
  }

  // Each comma is taken to be followed by one space, which the reader skips unseen.
  void check_comma_spaces(std::string_view line, const header_cut& cut, size_t n) {
    for (size_t i = 0; i < cut.attributes.size(); ++i) {
      const attribute_cut& a = cut.attributes[i];
      if (!a.tested.ends_with(',')) continue;
      const std::string_view after = line.substr(column_in(line, a.tested) - 1 + a.tested.size());
      // A comma that ends the line has no character after it to lose. In "R(a int,bc int)" the 'b'
      // would be skipped, and the next attribute be named "c".
      if (after.empty() || after[0] == ' ') continue;
      const std::string next =
          i + 1 < cut.attributes.size()
              ? "names the next attribute " + quoted(cut.attributes[i + 1].name)
              : "reads no further attribute";
      add("comma space", n, column_in(line, after), severity::warning, "no space after this comma",
          "relalg skips the character after each comma in a header, so it " + next);
    }
  }

  // Each type as written (between the space after the name and the comma, or the end of the
  // list) against what the reader makes of it.
  void check_types(std::string_view line, const header_cut& cut, size_t n) {
    for (const attribute_cut& a : cut.attributes) {
      // In "R(a int, b char(5))" the name "a" stands at offset 2, so its type starts at 4; the
      // comma at 7 ends it, which gives "int". The last attribute has no comma and runs to the end
      // of the list.
      const size_t from = column_in(line, a.name) - 1 + a.name.size() + 1;
      const size_t to = a.tested.ends_with(',')
                            ? column_in(line, a.tested) - 1 + a.tested.size() - 1
                            : column_in(line, cut.list) - 1 + cut.list.size();
      // The offsets are unsigned: with `from` past `to` the difference would wrap round to a huge
      // length, so such a type counts as empty.
      const std::string_view type = from <= to ? line.substr(from, to - from) : std::string_view();
      if (is_known_type(type)) continue;
      const attrib made = attribute_of(a);
      const std::string kind = made.is_char
                                   ? "a character attribute of length " + std::to_string(made.len)
                                   : "an integer attribute";
      add("type", n, from + 1, severity::warning,
          quoted(type) + " is not a type relalg knows (int, char(N))",
          "relalg makes " + quoted(a.name) + " " + kind);
    }
  }

  void check_unread_rest(std::string_view line, const header_cut& cut, size_t n) {
    if (cut.rest.empty()) return;
    add("header", n, column_in(line, cut.rest), severity::warning,
        quoted(cut.rest) + " has no type",
        "relalg reads an attribute only from a name, a space and a type; it ignores " +
            quoted(cut.rest));
  }

  // False when the rest of the block is better left unchecked.
  bool check_data_line(std::string_view line, size_t n, const shape& s) {
    if (looks_like_comment(line)) {
      add("comment", n, 1, severity::warning, "this line looks like a comment",
          "relalg has no comments: it reads this line as a record of " + quoted(s.name));
      return true;
    }
    // Returning false silences the rest of the block, whose lines probably belong to another
    // schema and would each raise findings of their own.
    if (looks_like_header(line)) {
      add("no empty line", n, 1, severity::error,
          "this looks like a header, but no empty line ends the block before it",
          "relalg reads it, and every line up to the next empty line, as records of " +
              quoted(s.name));
      return false;
    }
    const size_t width = s.attributes.size();
    // Must run before the fields are counted: a comma inside a text also adds a field, and the
    // same cause would be reported twice.
    if (comma_in_text(line, n, s)) return true;

    size_t fields = 1;
    size_t extra_comma = std::string_view::npos;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != ',') continue;
      // Remembers the comma that ends the last wanted field. With width 2, "1,2,3" sets it at
      // offset 3, so the finding stands at column 4.
      if (fields == width) extra_comma = i;
      ++fields;
    }
    // `fields` is also the index of the first attribute without a field of its own: for "5,7" and
    // 3 attributes it is 2, the third one.
    if (fields < width) {
      add("fields", n, line.size() + 1, severity::warning,
          std::to_string(fields) + " fields for " + std::to_string(width) + " attributes",
          "relalg repeats the last field for " + quoted(s.attributes[fields].name) +
              (fields + 1 < width ? " and the attributes after it" : ""));
    } else if (fields > width) {
      add("fields", n, extra_comma + 1, severity::warning,
          std::to_string(fields) + " fields for " + std::to_string(width) + " attributes",
          "relalg ignores the rest of the line from here");
    }

    std::string_view rest = line;
    const char* previous = nullptr;
    for (size_t i = 0; i < width; ++i) {
      const std::string_view f = next_field(rest);
      // Compares positions, not texts: the two fields of "5,5" are equal but start at different
      // places, while a repeated last field starts at the same one.
      if (f.data() == previous) break;  // a repeated last field was checked once already
      previous = f.data();
      const size_t col = column_in(line, f);
      if (s.attributes[i].is_char) {
        check_char_field(f, n, col);
      } else {
        check_int_field(f, n, col);
      }
    }
    return true;
  }

  // "'Lee, Ann'": a text field that opens a quote and a later field that closes it.
  bool comma_in_text(std::string_view line, size_t n, const shape& s) {
    std::string_view rest = line;
    for (size_t i = 0; i < s.attributes.size(); ++i) {
      const std::string_view f = next_field(rest);
      const std::string_view t = trim_blanks(f);
      // The size test keeps a lone quote from counting as both the opening and the closing one.
      if (!s.attributes[i].is_char || !t.starts_with('\'') || (t.size() >= 2 && t.ends_with('\'')))
        continue;
      // For "'Lee, Ann',2" the field is "'Lee", so the comma is at offset 4 and is reported at
      // column 5; the quote after "Ann" confirms that the text goes on.
      const size_t comma = column_in(line, f) - 1 + f.size();
      if (comma >= line.size()) return false;
      const std::string_view after = line.substr(comma + 1);
      const size_t close = after.find('\'');
      // With no quote in the rest of the line, no later field can close this one or another, so
      // the search ends.
      if (close == std::string_view::npos) return false;
      add("comma in text", n, comma + 1, severity::warning, "a comma inside a text",
          "relalg ends every field at a comma, also between quotes: it stores " +
              quoted(unquote(f)) + " and reads what follows as the next field");
      return true;
    }
    return false;
  }

  void check_char_field(std::string_view f, size_t n, size_t col) {
    const std::string_view t = trim_blanks(f);
    const bool quoted_text = t.size() >= 2 && t.front() == '\'' && t.back() == '\'';
    // Blanks around the quotes shift what is dropped: " 'Ann'" loses the blank and the closing
    // quote and is stored as "'Ann". With blanks on both sides, the one in front is reported.
    if (quoted_text && t.size() != f.size()) {
      const bool before = is_blank(f.front());
      add("blank", n, before ? col : col + f.size() - 1, severity::warning,
          before ? "a space before this field" : "a space after this field",
          "relalg drops a text field's first and last characters, whatever they are: it "
          "stores the text " +
              std::string(unquote(f)));
    } else if (!quoted_text) {
      // Empty fields and fields of one character land here too, as they cannot hold two quotes.
      add("unquoted", n, col, severity::warning, "this text is not between single quotes",
          "relalg drops a text field's first and last characters unseen and stores " +
              quoted(unquote(f)));
    }
  }

  void check_int_field(std::string_view f, size_t n, size_t col) {
    // atoi skips leading white space and stops at the first other character: spaces around a
    // number change nothing.
    const std::string_view t = trim_blanks(f);
    // Judges the trimmed text but reports parse_int() of the whole field, the text relalg reads.
    // The range is tested only once the text is known to be a number.
    if (!is_plain_number(t)) {
      add("number", n, col, severity::warning,
          t.empty() ? std::string("an empty integer field")
                    : quoted(t) + " is not a number" +
                          (t.size() >= 2 && t.front() == '\'' ? " (integers take no quotes)" : ""),
          "relalg reads it as " + std::to_string(parse_int(f)));
    } else if (beyond_32_bits(t)) {
      add("range", n, col, severity::warning, quoted(t) + " is beyond the 32-bit range",
          "relalg reads it as " + std::to_string(parse_int(f)));
    }
  }

  // A relation the reader loads, as the query's check sees it, and the line of its header.
  struct loaded_relation {
    shape s;
    size_t header_line = 0;
  };

  std::string_view input_;
  finding_list out_;
  // In file order, which makes the first match in block() the relation that queries find.
  std::vector<loaded_relation> relations_;
};

}  // namespace

std::vector<finding> check_input(std::string_view input) {
  return input_checker(input).run();
}

// `input` must be the text the findings were made from, since they carry only line numbers.
std::string format_findings(std::string_view name, std::string_view input,
                            const std::vector<finding>& findings) {
  std::string out;
  // Findings come in line order, so one walk over the lines finds each finding's line.
  line_reader lines(input);
  std::string_view text;
  size_t at = 0;
  for (const finding& f : findings) {
    // The reader does not go back: several findings on one line reuse the text already read. If
    // the lines run out before the finding's line, it is formatted with an empty text.
    while (at < f.line && !lines.eof()) {
      text = lines.next();
      at = lines.line_number();
    }
    format_finding(out, name, at == f.line ? text : std::string_view(), f);
  }
  return out;
}

}  // namespace relalg
