#include "check_text.h"

#include <algorithm>

namespace relalg {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

query_line::query_line(std::string_view line, finding_list& out) : line_(line), out_(out) {
  size_t from = 0;
  if (line_.starts_with(kByteOrderMark)) {
    add_at("bom", 1, severity::error, "the file starts with a UTF-8 byte-order mark",
           "relalg reads its three bytes as part of the query's first word, so the query "
           "fails and the result is the empty relation; save the file without one");
    from = kByteOrderMark.size();
  }
  first_column_ = from + 1;
  for (size_t i = from; i < line_.size(); ++i) {
    if (line_[i] == ' ') continue;
    q_ += line_[i];
    column_.push_back(i + 1);
  }
  end_column_ = line_.size() + 1;
  check_tabs();
  check_text_literals();
  check_parentheses();
}

size_t query_line::column_of(const piece& p) const {
  return p.at != kNowhere && p.at < q_.size() ? column_[p.at] : end_column_;
}

void query_line::add(std::string_view kind, const piece& at, severity level, std::string text,
                     std::string note) {
  add_at(kind, column_of(at), level, std::move(text), std::move(note));
}

void query_line::add_at(std::string_view kind, size_t column, severity level, std::string text,
                        std::string note) {
  out_.add(kind, finding{1, column, level, std::move(text), std::move(note)});
}

void query_line::one_operand(const piece& word, std::string_view what, std::string note) {
  add("one operand", word, severity::warning, quoted(word.text) + " " + std::string(what),
      std::move(note));
}

void query_line::mark_intact(const piece& operand) {
  if (is_quoted(operand.text) && operand.at != kNowhere) intact_.insert(operand.at);
}

void query_line::report_cut_literals() {
  for (const risky_literal& l : risky_) {
    // The q_ offset of the literal's opening quote, as intact_ holds it.
    const size_t open = static_cast<size_t>(
        std::lower_bound(column_.begin(), column_.end(), l.open + 1) - column_.begin());
    if (intact_.count(open) != 0) continue;
    add_at("literal cut", l.at + 1, severity::warning,
           std::string("a '") + l.c + "' inside a text literal",
           "quotes do not protect ',', '(' or ')': relalg's operand split and parenthesis "
           "count see it, so the query is taken apart in the wrong place");
  }
}

void query_line::check_tabs() {
  for (size_t i = 0; i < line_.size(); ++i) {
    if (line_[i] == '\t') {
      add_at("tab", i + 1, severity::warning, "a tab in the query",
             "relalg removes only spaces from the query; the tab stays part of the word or "
             "name it touches");
    }
  }
}

// Quotes mean nothing to the query syntax, so what a text literal holds is seen by it.
void query_line::check_text_literals() {
  size_t open = std::string_view::npos;
  bool spaces = false, cut = false;
  for (size_t i = 0; i < line_.size(); ++i) {
    const char c = line_[i];
    if (open == std::string_view::npos) {
      if (c == '\'') {
        open = i;
        spaces = cut = false;
      }
      continue;
    }
    if (c == '\'') {
      open = std::string_view::npos;
    } else if (c == ' ' && !spaces) {
      spaces = true;
      std::string kept;
      for (size_t j = open; j < line_.size(); ++j) {
        if (line_[j] != ' ') kept += line_[j];
        if (j > open && line_[j] == '\'') break;
      }
      add_at("literal spaces", i + 1, severity::warning, "a space inside a text literal",
             "relalg removes every space from the query before evaluating it, so it compares "
             "with " +
                 kept);
    } else if ((c == ',' || c == '(' || c == ')') && !cut) {
      // Whether it does harm shows only once the walk has seen where the cuts fall.
      cut = true;
      risky_.push_back({open, i, c});
    }
  }
}

void query_line::check_parentheses() {
  std::vector<size_t> open;
  for (size_t i = 0; i < q_.size(); ++i) {
    if (q_[i] == '(') open.push_back(i);
    if (q_[i] != ')') continue;
    if (open.empty()) {
      add_at("parentheses", column_[i], severity::error, "this ')' closes no '('",
             "relalg does not match parentheses: it drops the last character of each call "
             "and cuts operands at commas outside parentheses, so the query is taken apart "
             "differently from what it says");
      return;
    }
    open.pop_back();
  }
  if (!open.empty()) {
    add_at("parentheses", column_[open.back()], severity::error, "this '(' is never closed",
           "relalg does not match parentheses: it drops the last character of each call, "
           "so the query is taken apart differently from what it says");
  }
}

}  // namespace relalg
