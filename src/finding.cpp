#include "finding.h"

#include <algorithm>
#include <cctype>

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
  return "warning";
}

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Edits (insert, delete, change, swap two neighbours) that turn `a` into `b`, case aside.
size_t edit_distance(std::string_view a, std::string_view b) {
  const size_t w = b.size() + 1;
  std::vector<size_t> d((a.size() + 1) * w);
  for (size_t j = 0; j < w; ++j)
    d[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    d[i * w] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      size_t best =
          std::min({d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1, d[(i - 1) * w + j - 1] + change});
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
  if (it == scope_.end()) it = scope_.emplace(std::string(kind), tally{}).first;
  tally& t = it->second;
  if (t.count == 0) t.text = f.text;
  if (++t.count > shown_per_kind_) {
    if (t.first_hidden_line == 0) t.first_hidden_line = f.line;
    return;
  }
  findings_.push_back(std::move(f));
}

void finding_list::end_scope(std::string_view what) {
  for (const auto& [kind, t] : scope_) {
    if (t.count <= shown_per_kind_) continue;
    finding f;
    f.line = t.first_hidden_line;
    f.column = 1;
    f.level = severity::note;
    f.text = std::to_string(t.count - shown_per_kind_) + " more like \"" + t.text + "\" in " +
             std::string(what) + ", from here on, not shown";
    findings_.push_back(std::move(f));
  }
  scope_.clear();
}

std::vector<finding> finding_list::take() {
  std::stable_sort(findings_.begin(), findings_.end(), [](const finding& a, const finding& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return std::move(findings_);
}

std::string nearest(std::string_view word, const std::vector<std::string_view>& candidates) {
  if (word.empty() || word.size() > kLongestCompared) return {};
  // Close enough: at most a third of the word's letters changed, and at most two. Words of one
  // or two letters are close only to themselves in another case: any other short name is one
  // edit away.
  const size_t limit =
      word.size() <= 2 ? 0 : std::min<size_t>(2, std::max<size_t>(1, word.size() / 3));
  std::string_view best;
  size_t best_distance = limit + 1;
  for (std::string_view c : candidates) {
    if (c.size() > kLongestCompared || c == word) continue;
    const size_t d = edit_distance(word, c);
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return std::string(best);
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
    std::string_view shown = line_text;
    std::string lead;
    if (at > kShownContext) {
      shown.remove_prefix(at - kShownContext);
      at = kShownContext;
      lead = "...";
    }
    const bool cut_end = shown.size() > at + kShownContext;
    if (cut_end) shown = shown.substr(0, at + kShownContext);
    out += lead;
    out += shown;
    if (cut_end) out += "...";
    out += '\n';
    out += std::string(lead.size(), ' ');
    for (size_t i = 0; i < at; ++i)
      out += shown[i] == '\t' ? '\t' : ' ';
    out += "^\n";
  }
  if (!f.note.empty()) {
    append_location(out, name, f);
    out += "note: ";
    out += f.note;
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
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  out += '\'';
  return out;
}

std::string relalg_writes(std::string_view message) {
  return "relalg writes \"" + std::string(message) + "\"";
}

std::string listed(const std::vector<std::string_view>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

}  // namespace relalg
