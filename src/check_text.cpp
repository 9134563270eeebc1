/*
 * Turns a query line into the text that later checks work on and reports what is wrong with the
 * characters themselves. The constructor skips a byte-order mark, reads look-alike characters as
 * plain ones, drops spaces and notes the file column of what it keeps, then looks for look-alikes,
 * tabs and spaces in literals. After that the object places the findings of other checks, turning
 * offsets in q_ into columns, and makes edits in file terms. A caller may replace the text with a
 * corrected one and name spans where findings are to be held back.
 */
#include "check_text.h"

#include "check_lines.h"

namespace relalg {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// Findings about the characters are added during construction, so they reach the list before those
// a caller adds through this object.
query_line::query_line(std::string_view line, finding_list& out, size_t number)
    : line_(line), out_(out), number_(number) {
  size_t from = 0;
  if (line_.starts_with(kByteOrderMark)) {
    finding f{number_, 1, severity::error, "the file starts with a UTF-8 byte-order mark",
              "relalg reads its three bytes as part of the query's first word, so the query "
              "fails and the result is the empty relation"};
    f.fix = "save the file without it (as UTF-8 without a BOM)";
    // Edits count bytes from 0 and exclude their end, while columns count from 1. This one
    // replaces bytes 0 to 2 with nothing.
    f.edits.push_back({number_, 0, kByteOrderMark.size(), {}});
    out_.add("bom", std::move(f));
    from = kByteOrderMark.size();
  }
  first_column_ = from + 1;
  // Look-alikes outside text literals are read as the plain characters they stand for, so that
  // the checks after this one see the query as the fix makes it.
  // A literal opened by a typographic quote is closed by one; inside one opened by a plain
  // quote, typographic quotes are text.
  bool literal = false, typographic = false;
  for (size_t i = from; i < line_.size(); ++i) {
    const lookalike* l = lookalike_at(line_.substr(i));
    // Inside a literal a look-alike is ordinary text, except a quote that can close what a
    // typographic quote opened.
    if (l != nullptr && literal && !(typographic && l->replacement == "'")) l = nullptr;
    if (l == nullptr) {
      // A plain quote opens or closes a literal whichever kind opened it.
      if (line_[i] == '\'') {
        literal = !literal;
        typographic = false;
      }
      if (line_[i] == ' ') continue;
      q_ += line_[i];
      column_.push_back(i + 1);
      continue;
    }
    lookalikes_.push_back({i, l});
    if (l->replacement == "'") {
      literal = !literal;
      typographic = literal;
    }
    // A look-alike of a space adds nothing to q_, just as a plain space does.
    if (l->replacement != " ") {
      q_ += l->replacement;
      // One column is noted for the whole replacement, so column_ stays in step with q_ as long as
      // a replacement is a single byte.
      column_.push_back(i + 1);
    }
    // Skips the rest of the look-alike's bytes. A three-byte one at 10 moves i to 12, and the loop
    // goes on at 13.
    i += l->bytes.size() - 1;
  }
  end_column_ = line_.size() + 1;
  check_lookalikes();
  check_tabs();
  check_text_literals();
}

size_t query_line::column_of(const piece& p) const {
  return p.at != kNowhere && p.at < q_.size() ? column_[p.at] : end_column_;
}

// Past the end this gives the column after the last kept byte, where column_of gives the end of
// the line. For "R" and two spaces, offset 1 is column 2 here and 4 there.
size_t query_line::column_at(size_t at) const {
  if (at < column_.size()) return column_[at];
  return column_.empty() ? first_column_ : column_.back() + 1;
}

// columns needs an entry for each byte of fixed, because column_of indexes it by offset in q_. The
// quiet spans are offsets in the new text too.
void query_line::use_fixed(std::string fixed, std::vector<size_t> columns,
                           std::vector<span> quiet) {
  q_ = std::move(fixed);
  column_ = std::move(columns);
  quiet_ = std::move(quiet);
}

void query_line::add(std::string_view kind, const piece& at, severity level, std::string text,
                     std::string note) {
  // The column 0 is a placeholder that the overload below fills in.
  add(kind, at, finding{number_, 0, level, std::move(text), std::move(note)});
}

void query_line::add(std::string_view kind, const piece& at, finding f) {
  if (at.at != kNowhere) {
    // A finding that starts in a quiet span is dropped without a trace; s.to itself is outside the
    // span. A piece without a place is never held back.
    for (const span& s : quiet_) {
      if (at.at >= s.from && at.at < s.to) return;
    }
  }
  f.line = number_;
  f.column = column_of(at);
  out_.add(kind, std::move(f));
}

// Gives an edit only if the file holds the piece exactly as q_ does. Where ab is written "a b",
// the two bytes found are "a ", so there is no edit that would leave part of the old text behind.
std::optional<edit> query_line::replacing(const piece& p, std::string text) const {
  if (p.at == kNowhere || p.text.empty() || p.at + p.text.size() > q_.size()) return std::nullopt;
  const size_t from = column_[p.at] - 1;
  if (line_.substr(from, p.text.size()) != p.text) return std::nullopt;
  return edit{number_, from, from + p.text.size(), std::move(text)};
}

// Goes by file column and past the quiet spans.
void query_line::add_at(std::string_view kind, size_t column, severity level, std::string text,
                        std::string note) {
  out_.add(kind, finding{number_, column, level, std::move(text), std::move(note)});
}

void query_line::one_operand(const piece& word, std::string_view what, std::string note) {
  add("one operand", word, severity::warning, quoted(word.text) + " " + std::string(what),
      std::move(note));
}

void query_line::check_lookalikes() {
  if (lookalikes_.empty()) return;
  std::vector<edit> edits;
  // Edits are made in the order of lookalikes_, so edits[k] belongs to entry k.
  for (const auto& [at, l] : lookalikes_)
    edits.push_back({number_, at, at + l->bytes.size(), std::string(l->replacement)});
  const std::string fixed = with_edits(line_, edits);
  for (size_t k = 0; k < lookalikes_.size(); ++k) {
    const auto& [at, l] = lookalikes_[k];
    // A typographic quote that opens a literal and the one that closes it: one finding.
    const bool pair = l->replacement == "'" && k + 1 < lookalikes_.size() &&
                      lookalikes_[k + 1].second->replacement == "'" &&
                      line_.find('\'', at) > lookalikes_[k + 1].first;
    finding f{number_, at + 1, severity::warning,
              pair ? in_place_of(*l, *lookalikes_[k + 1].second) : in_place_of(*l),
              std::string(lookalike_in_query(*l))};
    // The proposed line has all look-alikes replaced, while the edits of a finding cover only its
    // own.
    f.fix = fixed;
    f.edits.push_back(edits[k]);
    // Takes the closing quote's edit as well and moves k past it, so that quote gets no finding of
    // its own.
    if (pair) f.edits.push_back(edits[++k]);
    out_.add("lookalike", std::move(f));
  }
}

void query_line::check_tabs() {
  for (size_t i = 0; i < line_.size(); ++i) {
    if (line_[i] == '\t') {
      finding f{number_, i + 1, severity::warning, "a tab in the query",
                "relalg removes only spaces from the query; the tab stays part of the word or "
                "name it touches"};
      f.edits.push_back({number_, i, i + 1, " "});
      std::string spaced(line_);
      // The proposed line replaces all tabs at once, although the edit above changes only this
      // one.
      for (char& c : spaced)
        c = c == '\t' ? ' ' : c;
      f.fix = spaced;
      out_.add("tab", std::move(f));
    }
  }
}

// The query syntax removes every space, also between quotes.
void query_line::check_text_literals() {
  size_t open = std::string_view::npos;
  bool spaces = false;
  for (size_t i = 0; i < line_.size(); ++i) {
    const char c = line_[i];
    if (open == std::string_view::npos) {
      if (c == '\'') {
        open = i;
        spaces = false;
      }
      continue;
    }
    if (c == '\'') {
      open = std::string_view::npos;
    } else if (c == ' ' && !spaces) {
      spaces = true;
      // Shows the literal as it will be compared: 'New York' becomes 'NewYork'. An unclosed one
      // runs to the end of the line, and spaces allows one finding per literal.
      std::string kept;
      for (size_t j = open; j < line_.size(); ++j) {
        if (line_[j] != ' ') kept += line_[j];
        if (j > open && line_[j] == '\'') break;
      }
      add_at("literal spaces", i + 1, severity::warning, "a space inside a text literal",
             "relalg removes every space from the query before evaluating it, so it compares "
             "with " +
                 kept);
    }
  }
}

}  // namespace relalg
