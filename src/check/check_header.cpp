#include "check_header.h"

#include <optional>
#include <string>

#include "check_lines.h"
#include "memory.h"
#include "numbers.h"
#include "reader.h"

namespace relalg {

namespace {

// A space right after a header's '(': the finding, and the header as it reads without it.
struct space_after_paren {
  finding f;
  std::string fixed;
  size_t removed = 0;  // bytes taken out, right after the '('
};

std::optional<space_after_paren> space_after_open(std::string_view header, size_t n) {
  const size_t p = header.find('(');
  if (p == std::string_view::npos || p + 1 >= header.size() || !is_blank(header[p + 1])) {
    return std::nullopt;
  }
  size_t k = p + 1;
  while (k < header.size() && is_blank(header[k]))
    ++k;
  space_after_paren s;
  s.removed = k - (p + 1);
  s.fixed = std::string(header.substr(0, p + 1)) + std::string(header.substr(k));
  const header_cut fixed = cut_header(s.fixed);
  const std::string meant = fixed.attributes.empty() ? "" : std::string(fixed.attributes[0].name);
  s.f = finding(n, p + 2, severity::warning,
                std::string(header[p + 1] == '\t' ? "a tab" : "a space") + " right after '('",
                "relalg cuts each attribute's name at the first space, so the first attribute's "
                "name is empty and " +
                    quoted(meant) + " names no attribute");
  s.f.fix = s.fixed;
  s.f.edits.push_back({n, p + 1, k, {}});
  return s;
}

// The header with a space after each comma of its attribute list that has none, as the reader
// takes for granted.
std::string spaced_commas(std::string_view header) {
  std::string out(header);
  // As rounds of --fix make it: each round puts a space after every comma the reader skips a
  // character after; with the spaces in, the cuts may fall elsewhere.
  for (int round = 0; round < 4; ++round) {
    std::vector<size_t> at;
    const header_cut cut = cut_header(out);
    for (const attribute_cut& a : cut.attributes) {
      if (!a.tested.ends_with(',')) continue;
      const size_t after = offset_within(out, a.tested) + a.tested.size();
      if (after < out.size() && out[after] != ' ') at.push_back(after);
    }
    if (at.empty()) break;
    for (size_t k = at.size(); k-- > 0;)
      out.insert(at[k], 1, ' ');
  }
  return out;
}

// The header without blanks after its closing ')', which relalg reads alike: its cuts drop the
// last character of the line and stop at a ')' all the same.
std::string_view without_trailing_blanks(std::string_view header) {
  std::string_view t = header;
  while (!t.empty() && is_blank(t.back()))
    t.remove_suffix(1);
  return t.ends_with(')') ? t : header;
}

// The length of a type "char(N)" as written, N plain digits; nullopt for any other text. Types
// of other languages that end so ("varchar(30)", "nchar(10)") are read alike, as they mean.
std::optional<std::string_view> char_length(std::string_view type) {
  const size_t k = type.find("char(");
  if (k == std::string_view::npos || !type.ends_with(")")) return std::nullopt;
  const std::string_view before = type.substr(0, k);
  if (before.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view digits = type.substr(k + 5, type.size() - k - 6);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return digits;
}

// Checks one header as its sure fixes make it (no blanks after '(' or after ')', a space after
// each comma) and reports its findings where the file has them.
class header_checker {
 public:
  explicit header_checker(size_t n) : n_(n) {}

  header_check run(std::string_view header) {
    const std::string line = as_fixed(header);
    const header_cut cut = cut_header(line);
    shape& s = check_.s;
    s.known = true;
    s.name = std::string(cut.name);
    for (const attribute_cut& a : cut.attributes)
      s.attributes.push_back({std::string(a.name), attribute_of(a).is_char});

    if (looks_like_comment(line)) {
      add("comment", comment_line(n_, "the header of a relation named " + quoted(s.name)));
      return std::move(check_);
    }
    const size_t p = line.find('(');
    if (p == std::string_view::npos) {
      add("header", finding(n_, 1, severity::warning, "a header without '('",
                            "relalg takes the whole line as the relation's name"));
      return std::move(check_);
    }
    check_name(line, cut, p);
    check_closed(line, p);
    check_types(line, cut);
    if (!cut.rest.empty()) {
      add("header",
          finding(n_, column_in(line, cut.rest), severity::warning,
                  quoted(cut.rest) + " has no type",
                  "relalg reads an attribute only from a name, a space and a type; it ignores " +
                      quoted(cut.rest)));
    }
    check_.usable = !s.attributes.empty();
    return std::move(check_);
  }

 private:
  // Adds a finding made on the fixed header, moved to where the file has it.
  void add(std::string_view kind, finding f) {
    const auto original = [&](size_t offset) {
      return offset < map_.size() ? map_[offset] : size_;
    };
    f.column = original(f.column - 1) + 1;
    for (edit& e : f.edits) {
      e.from = original(e.from);
      e.to = original(e.to);
    }
    check_.findings.emplace_back(kind, std::move(f));
  }

  // The header as its sure fixes make it. Reports the blanks and the commas, and keeps in map_
  // the offset in the file of each byte of the result.
  std::string as_fixed(std::string_view header) {
    const std::string_view read = without_trailing_blanks(header);
    std::string checked(read);
    map_.resize(read.size());
    for (size_t i = 0; i < read.size(); ++i)
      map_[i] = i;
    size_ = read.size();
    if (const std::optional<space_after_paren> space = space_after_open(read, n_)) {
      check_.findings.emplace_back("header", space->f);  // already where the file has it
      checked = space->fixed;
      const auto at = map_.begin() + static_cast<std::ptrdiff_t>(space->f.column - 1);
      map_.erase(at, at + static_cast<std::ptrdiff_t>(space->removed));
    }
    check_commas(checked);
    std::string spaced = spaced_commas(checked);
    // Spaces put in stand where the byte after them does.
    std::vector<size_t> map;
    for (size_t i = 0, j = 0; j < spaced.size(); ++j) {
      const bool inserted = i >= checked.size() || spaced[j] != checked[i];
      map.push_back(i < map_.size() ? map_[i] : size_);
      if (!inserted) ++i;
    }
    map_ = std::move(map);
    return spaced;
  }

  // Each comma is taken to be followed by one space, which the reader skips unseen. One
  // finding per line, at the first such comma, whose fix mends them all: a fix line copied
  // leaves no comma of the line broken.
  void check_commas(std::string_view line) {
    const header_cut cut = cut_header(line);
    std::optional<finding> first;
    size_t commas = 0;
    for (size_t i = 0; i < cut.attributes.size(); ++i) {
      const attribute_cut& a = cut.attributes[i];
      if (!a.tested.ends_with(',')) continue;
      const std::string_view after = line.substr(column_in(line, a.tested) - 1 + a.tested.size());
      if (after.empty() || after[0] == ' ') continue;
      ++commas;
      if (!first) {
        const std::string next =
            i + 1 < cut.attributes.size()
                ? "names the next attribute " + quoted(cut.attributes[i + 1].name)
                : "reads no further attribute";
        first = finding(n_, column_in(line, after), severity::warning, "no space after this comma",
                        "relalg skips the character after each comma in a header, so it " + next);
      }
    }
    if (!first) return;
    if (commas > 1) {
      first->text = "no space after this comma, nor after " +
                    counted(commas - 1, "later one", "later ones") + " on the line";
    }
    // Where the spaces go is where the spaced header has them.
    const std::string spaced = spaced_commas(line);
    for (size_t i = 0, j = 0; j < spaced.size(); ++j) {
      if (i < line.size() && spaced[j] == line[i]) {
        ++i;
      } else {
        first->edits.push_back({n_, i, i, " "});
      }
    }
    first->fix = spaced;
    add("comma space", std::move(*first));
  }

  // A space in the name, before the '(' at `p`; blanks only around it are fixed, and the rest is
  // checked with the name meant.
  void check_name(std::string_view line, const header_cut& cut, size_t p) {
    const size_t sp = cut.name.find(' ');
    if (sp == std::string_view::npos) return;
    finding f(n_, sp + 1, severity::error, "a space in the relation's name",
              "relalg names the relation " + quoted(cut.name) +
                  ", which no query can name: spaces are removed from the query");
    const std::string_view meant = trim_blanks(cut.name);
    if (meant.find(' ') == std::string_view::npos) {
      const size_t from = offset_within(line, meant);
      const size_t to = from + meant.size();
      f.edits = {{n_, to, p, {}}, {n_, 0, from, {}}};
      f.fix = with_edits(line, f.edits);
      check_.s.name = std::string(meant);
    }
    add("header", std::move(f));
  }

  // The attribute list from the '(' at `p` ends with its ')'.
  void check_closed(std::string_view line, size_t p) {
    int depth = 0;
    for (const char c : line.substr(p))
      depth += c == '(' ? 1 : (c == ')' ? -1 : 0);
    if (depth <= 0 && line.back() == ')') return;
    add("header", finding(n_, line.size(), severity::warning, "no ')' closes the attribute list",
                          "relalg drops the header's last character all the same, here " +
                              quoted(line.substr(line.size() - 1))));
  }

  void check_types(std::string_view line, const header_cut& cut) {
    for (size_t i = 0; i < cut.attributes.size(); ++i) {
      const attribute_cut& a = cut.attributes[i];
      shape_attrib& meant = check_.s.attributes[i];
      if (const size_t comma = a.name.find(','); comma != std::string_view::npos) {
        // "dno, dname char(20)": the reader cuts the name at the first space, comma and all.
        const std::string_view name = a.name.substr(0, comma);
        const attrib made = attribute_of(a);
        finding f(n_, column_in(line, a.name) + comma, severity::warning,
                  "no type after " + quoted(name),
                  "relalg reads an attribute as a name, a space and a type: it names this one " +
                      quoted(a.name) + ", which no query can name, and makes it " +
                      (made.is_char ? "a character attribute" : "an integer attribute"));
        f.fix = "write its type after the name: " + std::string(name) + " int, or " +
                std::string(name) + " char(N)";
        add("type", std::move(f));
        // The query and the data lines are checked as meant: the name without the comma, and
        // values of a kind not known.
        meant.name = std::string(name);
        meant.type_named = true;
        continue;
      }
      const size_t from = column_in(line, a.name) - 1 + a.name.size() + 1;
      const size_t to = a.tested.ends_with(',')
                            ? column_in(line, a.tested) - 1 + a.tested.size() - 1
                            : column_in(line, cut.list) - 1 + cut.list.size();
      const std::string_view type = from <= to ? line.substr(from, to - from) : std::string_view();
      const attrib made = attribute_of(a);
      const std::string kind = made.is_char
                                   ? "a character attribute of length " + std::to_string(made.len)
                                   : "an integer attribute";
      const std::optional<std::string_view> length = char_length(type);
      if (type == "int" && !made.is_char) continue;
      if (length && made.is_char && !beyond_32_bits(*length)) continue;
      meant.type_named = true;
      if (type == "int") {
        // "charge int": the reader looks for "char" in the name as well.
        const size_t at = a.name.find("char");
        add("type",
            finding(
                n_, at == std::string_view::npos ? from + 1 : column_in(line, a.name) + at,
                severity::error,
                "the name " + quoted(a.name) + " holds 'char', so relalg makes it a text attribute",
                "relalg looks for 'char' anywhere in an attribute's name and type: it "
                "makes " +
                    quoted(a.name) + " " + kind +
                    " and stores each value without its first and last characters; "
                    "a name without 'char' in it keeps it an integer"));
        continue;
      }
      if (length && made.is_char) {
        add("type", finding(n_, from + 1, severity::warning,
                            "the length " + std::string(*length) + " is beyond the 32-bit range",
                            "relalg makes it " + std::to_string(made.len) + ": it writes " +
                                quoted(a.name) + " char(" + std::to_string(made.len) + ")"));
        continue;
      }
      add("type", finding(n_, from + 1, severity::warning,
                          quoted(type) + " is not a type relalg knows (int, char(N))",
                          "relalg makes " + quoted(a.name) + " " + kind));
    }
  }

  size_t n_;
  header_check check_;
  // The offset in the file of each byte of the fixed header, and the header's length there.
  std::vector<size_t> map_;
  size_t size_ = 0;
};

}  // namespace

header_check check_header(std::string_view line, size_t n) {
  return header_checker(n).run(line);
}

}  // namespace relalg
