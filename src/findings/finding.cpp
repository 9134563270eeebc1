/*
 * Gathers findings about an input and renders them as compiler-style text. Callers add findings to
 * a finding_list under a kind; past the limit a finding is only tallied and its edits set aside,
 * until end_scope writes a note for the kind and forgets the tallies. take then sorts what was
 * kept, and format_findings relies on that order because it walks the input's lines forward once.
 * Around this path stand string helpers that suggest near names, quote text, apply edits and join
 * words.
 */
#include "finding.h"

#include <algorithm>
#include <cctype>

#include "reader.h"
#include "utf8.h"

namespace relalg {

namespace {

// A long line is shown around the column only, so that a megabyte of query prints as a line.
constexpr size_t kShownContext = 60;

// Candidates and words longer than this are not compared: no typo suggestion is worth a
// quadratic walk over a megabyte-long name.
constexpr size_t kLongestCompared = 64;

const char* level_word(severity level) {
  switch (level) {
    case severity::warning:
      return "warning";
    case severity::error:
      return "error";
    case severity::note:
      return "note";
  }
  // Reached only by a value outside the enumeration. With no default label, compilers can warn
  // when a new level is left out of the switch.
  return "warning";
}

char lower(char c) {
  // std::tolower is undefined for negative values, which bytes from 0x80 up are where char is
  // signed, hence the cast.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Edits (insert, delete, change, swap two neighbours) that turn `a` into `b`, case aside.
size_t edit_distance(std::string_view a, std::string_view b) {
  const size_t w = b.size() + 1;
  // Cell i * w + j holds the distance between the first i bytes of `a` and the first j bytes of
  // `b`; row 0 and column 0 are the pure inserts and deletes.
  std::vector<size_t> d((a.size() + 1) * w);
  for (size_t j = 0; j < w; ++j)
    d[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    d[i * w] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      size_t best =
          std::min({d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1, d[(i - 1) * w + j - 1] + change});
      // A swap costs one edit instead of two changes: for "ab" and "ba" the last cell takes d[0] +
      // 1 = 1.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        best = std::min(best, d[(i - 2) * w + j - 2] + 1);
      }
      d[i * w + j] = best;
    }
  }
  return d[a.size() * w + b.size()];
}

void append_location(std::string& out, std::string_view name, const finding& f) {
  out += name;
  out += ':';
  out += std::to_string(f.line);
  out += ':';
  out += std::to_string(f.column);
  out += ": ";
}

}  // namespace

void finding_list::add(std::string_view kind, finding f) {
  auto it = scope_.find(kind);
  // The map's std::less<> lets find take the view as it is, so a key string is built only for the
  // first finding of a kind.
  if (it == scope_.end()) it = scope_.emplace(std::string(kind), tally{}).first;
  tally& t = it->second;
  if (t.count == 0) t.text = f.text;
  if (++t.count > shown_per_kind_) {
    if (t.first_hidden_line == 0) {
      t.first_hidden_line = f.line;
      t.first_hidden_column = f.column;
    }
    for (edit& e : f.edits)
      hidden_edits_.push_back(std::move(e));
    return;
  }
  f.kind = std::string(kind);
  findings_.push_back(std::move(f));
}

void finding_list::end_scope(std::string_view what) {
  // A limit of 3 and 10 findings give "7 more like ...", placed where the fourth stood. Until this
  // runs the counts go on growing across whatever is added.
  for (const auto& [kind, t] : scope_) {
    if (t.count <= shown_per_kind_) continue;
    finding f;
    f.line = t.first_hidden_line;
    f.column = t.first_hidden_column;
    f.level = severity::note;
    f.kind = kind;
    f.text = std::to_string(t.count - shown_per_kind_) + " more like \"" + t.text + "\" in " +
             std::string(what) + ", from here on, not shown";
    findings_.push_back(std::move(f));
  }
  // Without this the next scope would start with its kinds already used up.
  scope_.clear();
}

std::vector<finding> finding_list::take() {
  // Stable, so findings at one place keep the order they were added in. A scope still open has no
  // note here yet: end_scope has to come first.
  std::stable_sort(findings_.begin(), findings_.end(), [](const finding& a, const finding& b) {
    if (a.line != b.line) return a.line < b.line;
    if (a.column != b.column) return a.column < b.column;
    return a.level != severity::note && b.level == severity::note;
  });
  return std::move(findings_);
}

std::string nearest(std::string_view word, const std::vector<std::string_view>& candidates) {
  // An empty result means "no suggestion", also for a word too long to compare.
  if (word.empty() || word.size() > kLongestCompared) return {};
  // Close enough: at most a third of the word's letters changed, and at most two. Words of one
  // or two letters are close only to themselves in another case: any other short name is one
  // edit away.
  const size_t limit =
      word.size() <= 2 ? 0 : std::min<size_t>(2, std::max<size_t>(1, word.size() / 3));
  std::string_view best;
  // Starting one past the limit lets the single test below enforce both the limit and the best so
  // far. The limit is 0 up to 2 bytes, 1 for 3 to 5 and 2 from 6 on.
  size_t best_distance = limit + 1;
  for (std::string_view c : candidates) {
    // The word itself is no suggestion, but the same word in another case is one, at distance 0.
    if (c.size() > kLongestCompared || c == word) continue;
    const size_t d = edit_distance(word, c);
    // Strictly less, so the first of equally near candidates wins.
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return std::string(best);
}

std::string same_but_case(std::string_view word, const std::vector<std::string_view>& candidates) {
  for (std::string_view c : candidates) {
    // The sizes must be compared first: std::equal reads as many bytes of `word` as `c` has.
    if (c.size() == word.size() && c != word &&
        std::equal(c.begin(), c.end(), word.begin(),
                   [](char a, char b) { return lower(a) == lower(b); })) {
      return std::string(c);
    }
  }
  return {};
}

std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& candidates) {
  const std::string n = nearest(word, candidates);
  return n.empty() ? std::string() : " (did you mean " + quoted(n) + "?)";
}

void format_finding(std::string& out, std::string_view name, std::string_view line_text,
                    const finding& f) {
  append_location(out, name, f);
  out += level_word(f.level);
  out += ": ";
  out += f.text;
  out += '\n';
  if (f.level != severity::note) {
    // The line, cut around the column when it is long; the caret keeps tabs so that it lines
    // up under the column in a terminal.
    size_t at = std::min(f.column > 0 ? f.column - 1 : 0, line_text.size());
    // `at` is the caret's offset from 0; a column past the end is held to the line's end, so the
    // caret stands just after the last byte.
    std::string_view shown = line_text;
    std::string lead;
    // For column 101 of a 200-byte line, `at` is 100: 40 bytes go from the front, `at` becomes 60,
    // and 120 bytes are shown between two "...".
    if (at > kShownContext) {
      shown.remove_prefix(at - kShownContext);
      at = kShownContext;
      lead = "...";
    }
    const bool cut_end = shown.size() > at + kShownContext;
    if (cut_end) shown = shown.substr(0, at + kShownContext);
    // A carriage return inside the line (a file with old Mac line ends) is shown as "\r": raw,
    // it would send the terminal back to the line's start.
    out += lead;
    for (const char c : shown) {
      if (c == '\r') {
        out += "\\r";
      } else {
        out += c;
      }
    }
    if (cut_end) out += "...";
    out += '\n';
    out += std::string(lead.size(), ' ');
    // The padding repeats the width of what was printed: a tab stays a tab, and a carriage return
    // takes two spaces because it was written as two characters.
    for (size_t i = 0; i < at; ++i)
      out += shown[i] == '\t' ? "\t" : shown[i] == '\r' ? "  " : " ";
    out += "^\n";
  }
  if (!f.note.empty()) {
    append_location(out, name, f);
    out += "note: ";
    out += f.note;
    out += '\n';
  }
  if (!f.fix.empty()) {
    append_location(out, name, f);
    out += "fix: ";
    out += f.fix;
    out += '\n';
  }
}

void format_file_finding(std::string& out, std::string_view name, severity level,
                         std::string_view text) {
  out += name;
  out += ": ";
  out += level_word(level);
  out += ": ";
  out += text;
  out += '\n';
}

std::string quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "'";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A length above 0 covers a whole character, copied unchanged. On 0 only this byte is
      // escaped and the walk goes on at the next one.
      if (const size_t n = utf8_length(text, i); n > 0) {
        out += text.substr(i, n);
        i += n;
        continue;
      }
    }
    // A tab becomes \x09. Quotes and backslashes in the text are left as they are, so the result
    // cannot be turned back without doubt.
    if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '\'';
  return out;
}

std::string stored_text(std::string_view text) {
  const std::string q = quoted(text);
  // Drops the two single quotes that quoted() puts around its result, even for an empty text.
  return "\u00AB" + q.substr(1, q.size() - 2) + "\u00BB";
}

std::string quoted_short(std::string_view text, size_t most) {
  if (text.size() <= most) return quoted(text);
  // Cut before a character's continuation bytes, so the cut shows no broken character.
  size_t n = most;
  // text[n] is the first byte cut off, and it exists because the text is longer than `most`. If a
  // character fills bytes 59 to 61 and `most` is 60, n steps back to 59.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
    --n;
  std::string out = quoted(text.substr(0, n));
  // Goes in before the closing quote: 'abc...'.
  out.insert(out.size() - 1, "...");
  return out;
}

std::string counted(size_t n, std::string_view word, std::string_view words) {
  return std::to_string(n) + " " + std::string(n == 1 ? word : words);
}

std::string with_edits(std::string_view line, std::vector<edit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const edit& a, const edit& b) {
    return a.from != b.from ? a.from < b.from : a.to < b.to;
  });
  std::string out;
  size_t at = 0;
  const edit* last = nullptr;
  for (const edit& e : edits) {
    // Offsets refer to the line as it was, so an edit starting before `at` overlaps one already
    // made. Of [1,2) and [1,3) the first is made and the second skipped.
    if (e.from < at || e.to < e.from || e.to > line.size()) continue;
    // Catches the same insertion given twice: its `from` equals `at`, so the overlap test lets it
    // through.
    if (last != nullptr && *last == e) continue;
    out += line.substr(at, e.from - at);
    out += e.text;
    at = e.to;
    last = &e;
  }
  out += line.substr(std::min(at, line.size()));
  return out;
}

std::string relalg_writes(std::string_view message) {
  return "relalg writes \"" + std::string(message) + "\"";
}

std::string listed(const std::vector<std::string_view>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    // Two words give "a and b", one stands alone and none give an empty text.
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

std::string format_findings(std::string_view name, std::string_view input,
                            const std::vector<finding>& findings) {
  std::string out;
  // Findings come in line order, so one walk over the lines finds each finding's line.
  line_reader lines(input);
  std::string_view text;
  size_t at = 0;
  for (const finding& f : findings) {
    // `at` is the number of the line held in `text`, so several findings on one line reuse it. A
    // finding past the input's end, or out of order, is printed with an empty line.
    while (at < f.line && !lines.eof()) {
      text = lines.next();
      at = lines.line_number();
    }
    format_finding(out, name, at == f.line ? text : std::string_view(), f);
  }
  return out;
}

std::string names_of(const shape& s) {
  std::string out = quoted(s.name) + " (";
  for (size_t i = 0; i < s.attributes.size(); ++i) {
    if (i > 0) out += ", ";
    out += s.attributes[i].name;
  }
  return out + ")";
}

std::string kinds_of(std::string_view name, const std::vector<bool>& is_char) {
  std::string out = quoted(name) + " (";
  for (size_t i = 0; i < is_char.size(); ++i) {
    if (i > 0) out += ", ";
    out += is_char[i] ? "char" : "int";
  }
  return out + ")";
}

std::string indented(std::string_view text, std::string_view indent) {
  std::string out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    // When no line end is left, nl is npos and substr takes the rest. "a\n\nb" indented by two
    // spaces gives "  a\n\n  b\n".
    const std::string_view line = text.substr(0, nl);
    if (!line.empty()) out += indent;
    out += line;
    out += '\n';
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return out;
}

}  // namespace relalg
