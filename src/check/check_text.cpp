#include "check_text.h"

#include <algorithm>

#include "check_lines.h"

namespace relalg {

namespace {}  // namespace

query_line::query_line(std::string_view line, finding_list& out, size_t number)
    : line_(line), out_(out), number_(number) {
  const size_t from = check_byte_order_mark();
  first_column_ = from + 1;
  find_lookalikes(from);
  // The literals before the query is read: a tab inside one stays, a tab outside is read as
  // the space its fix makes it.
  check_text_literals();
  read_query(from);
  end_column_ = line_.size() + 1;
  check_lookalikes();
  check_tabs();
}

size_t query_line::check_byte_order_mark() {
  if (!line_.starts_with(kByteOrderMark)) return 0;
  finding f{number_, 1, severity::error, "the file starts with a UTF-8 byte-order mark",
            "relalg reads its three bytes as part of the query's first word, so the query "
            "fails and the result is the empty relation"};
  f.fix = "save the file without it (as UTF-8 without a BOM)";
  f.edits.push_back({number_, 0, kByteOrderMark.size(), {}});
  out_.add("bom", std::move(f));
  return kByteOrderMark.size();
}

void query_line::find_lookalikes(size_t from) {
  // Look-alikes outside text literals are read as the plain characters they stand for, so that
  // the checks after this one see the query as the fix makes it. A literal opened by a
  // typographic quote is closed by one; inside one opened by a plain quote, typographic quotes
  // are text. A typographic quote without its partner is not clearly a quote, and stays.
  bool literal = false;
  size_t opener = kNoOpener;  // the typographic quote that opened the literal
  for (size_t i = from; i < line_.size(); ++i) {
    const lookalike* l = lookalike_at(line_.substr(i));
    const bool quote = l != nullptr && l->replacement == "'";
    if (l != nullptr && literal && !(opener != kNoOpener && quote)) l = nullptr;
    if (l == nullptr) {
      if (line_[i] == '\'') {
        literal = !literal;
        opener = kNoOpener;
      }
      continue;
    }
    lookalikes_.push_back({i, l, !quote});
    if (quote && !literal) {
      literal = true;
      opener = lookalikes_.size() - 1;
    } else if (quote) {
      // Between two typographic quotes a literal, not parts of the query's structure.
      const std::string_view between =
          line_.substr(lookalikes_[opener].at, i - lookalikes_[opener].at);
      if (between.find_first_of("()") == std::string_view::npos) {
        lookalikes_[opener].sure = lookalikes_.back().sure = true;
      }
      literal = false;
      opener = kNoOpener;
    }
    i += l->bytes.size() - 1;
  }
  // Inside a literal as the fix makes them (plain quotes, and typographic ones in pairs), other
  // look-alikes are text.
  bool inside = false;
  std::vector<found_lookalike> kept;
  size_t k = 0;
  for (size_t i = from; i < line_.size(); ++i) {
    const bool at_lookalike = k < lookalikes_.size() && lookalikes_[k].at == i;
    const bool quote = at_lookalike ? lookalikes_[k].sure && lookalikes_[k].l->replacement == "'"
                                    : line_[i] == '\'';
    if (quote) inside = !inside;
    if (at_lookalike) {
      if (quote || !inside || lookalikes_[k].l->replacement == "'") kept.push_back(lookalikes_[k]);
      i += lookalikes_[k].l->bytes.size() - 1;
      ++k;
    }
  }
  lookalikes_ = std::move(kept);
}

void query_line::read_query(size_t from) {
  size_t next = 0;  // the next look-alike
  for (size_t i = from; i < line_.size(); ++i) {
    if (next < lookalikes_.size() && lookalikes_[next].at == i) {
      const found_lookalike& f = lookalikes_[next++];
      if (f.sure) {
        if (f.l->replacement != " ") {
          q_ += f.l->replacement;
          column_.push_back(i + 1);
        }
        i += f.l->bytes.size() - 1;
        continue;
      }
    }
    if (line_[i] == ' ' || (line_[i] == '\t' && !tab_in_literal_.contains(i))) continue;
    q_ += line_[i];
    column_.push_back(i + 1);
  }
}

size_t query_line::column_of(const piece& p) const {
  return p.at != kNowhere && p.at < q_.size() ? column_[p.at] : end_column_;
}

size_t query_line::column_at(size_t at) const {
  if (at < column_.size()) return column_[at];
  return column_.empty() ? first_column_ : column_.back() + 1;
}

void query_line::use_fixed(std::string fixed, std::vector<size_t> columns,
                           std::vector<span> quiet) {
  q_ = std::move(fixed);
  column_ = std::move(columns);
  quiet_ = std::move(quiet);
}

void query_line::add(std::string_view kind, const piece& at, severity level, std::string text,
                     std::string note) {
  add(kind, at, finding{number_, 0, level, std::move(text), std::move(note)});
}

void query_line::add(std::string_view kind, const piece& at, finding f) {
  if (at.at != kNowhere) {
    for (const span& s : quiet_) {
      if (at.at >= s.from && at.at < s.to) return;
    }
  }
  f.line = number_;
  f.column = column_of(at);
  out_.add(kind, std::move(f));
}

std::optional<edit> query_line::replacing(const piece& p, std::string text) const {
  if (p.at == kNowhere || p.text.empty() || p.at + p.text.size() > q_.size()) return std::nullopt;
  const size_t from = column_[p.at] - 1;
  if (line_.substr(from, p.text.size()) != p.text) return std::nullopt;
  return edit{number_, from, from + p.text.size(), std::move(text)};
}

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
  for (const found_lookalike& f : lookalikes_)
    edits.push_back({number_, f.at, f.at + f.l->bytes.size(), std::string(f.l->replacement)});
  std::vector<edit> sure;
  for (size_t k = 0; k < edits.size(); ++k) {
    if (lookalikes_[k].sure) sure.push_back(edits[k]);
  }
  const std::string fixed = with_edits(line_, sure);
  for (size_t k = 0; k < lookalikes_.size(); ++k) {
    const found_lookalike& l = lookalikes_[k];
    // A typographic quote that opens a literal and the one that closes it: one finding.
    const bool pair = l.sure && l.l->replacement == "'";
    finding f{number_, l.at + 1, severity::warning,
              pair ? in_place_of(*l.l, *lookalikes_[k + 1].l) : in_place_of(*l.l),
              std::string(lookalike_in_query(*l.l))};
    if (l.sure) {
      f.fix = fixed;
      f.edits.push_back(edits[k]);
      if (pair) f.edits.push_back(edits[++k]);
    }
    out_.add("lookalike", std::move(f));
  }
}

void query_line::check_tabs() {
  std::string spaced(line_);
  for (size_t i = 0; i < line_.size(); ++i) {
    if (line_[i] == '\t' && !tab_in_literal_.contains(i)) spaced[i] = ' ';
  }
  for (size_t i = 0; i < line_.size(); ++i) {
    if (line_[i] != '\t') continue;
    finding f{number_, i + 1, severity::warning, "a tab in the query",
              "relalg removes only spaces from the query; the tab stays part of the word, name "
              "or literal it touches"};
    // Inside a literal a space would go as well: what was meant there is for a person to say.
    if (!tab_in_literal_.contains(i)) {
      f.edits.push_back({number_, i, i + 1, " "});
      f.fix = spaced;
    }
    out_.add("tab", std::move(f));
  }
}

query_line::found_lookalike* query_line::lookalike_at_offset(size_t i) {
  const auto it = std::lower_bound(lookalikes_.begin(), lookalikes_.end(), i,
                                   [](const found_lookalike& l, size_t at) { return l.at < at; });
  return it != lookalikes_.end() && it->at == i ? &*it : nullptr;
}

// The query syntax removes every space, also between quotes.
void query_line::check_text_literals() {
  // Typographic quotes that the fix makes plain count as quotes here too.
  const auto quote_at = [&](size_t i) -> size_t {
    const auto it = std::lower_bound(lookalikes_.begin(), lookalikes_.end(), i,
                                     [](const found_lookalike& l, size_t at) { return l.at < at; });
    if (it != lookalikes_.end() && it->at == i && it->sure && it->l->replacement == "'") {
      return it->l->bytes.size();
    }
    return line_[i] == '\'' ? 1 : 0;
  };
  // relalg cuts operands at commas and drops their first and last characters: a quote inside a
  // literal ("'D'Angelo'") is text. A quote closes the literal only where the operand ends after
  // it (a ',' or ')' next, blanks aside, or the line's end).
  const auto closing_quote = [&](size_t i) -> size_t {
    const size_t quote = quote_at(i);
    if (quote == 0) return 0;
    const size_t next = line_.find_first_not_of(" \t", i + quote);
    return next == std::string_view::npos || line_[next] == ',' || line_[next] == ')' ? quote : 0;
  };
  size_t open = std::string_view::npos;
  bool spaces = false;
  for (size_t i = 0; i < line_.size(); ++i) {
    const size_t quote = quote_at(i);
    if (open == std::string_view::npos) {
      if (quote > 0) {
        open = i;
        spaces = false;
        i += quote - 1;
      }
      continue;
    }
    if (const size_t close = closing_quote(i); close > 0) {
      open = std::string_view::npos;
      i += close - 1;
    } else if (line_[i] == '\t') {
      tab_in_literal_.insert(i);
    } else if (found_lookalike* l = lookalike_at_offset(i);
               l != nullptr && l->sure && l->l->replacement != "'") {
      // Text of the literal as relalg reads it: what was meant there is for a person to say.
      l->sure = false;
      i += l->l->bytes.size() - 1;
    } else if (line_[i] == ' ' && !spaces) {
      spaces = true;
      std::string kept;
      for (size_t j = open + quote_at(open); j < line_.size(); ++j) {
        if (closing_quote(j) > 0) break;
        if (line_[j] != ' ') kept += line_[j];
      }
      add_at("literal spaces", i + 1, severity::warning, "a space inside a text literal",
             "relalg removes every space from the query before evaluating it, so it compares "
             "with " +
                 stored_text(kept));
    }
  }
}

}  // namespace relalg
