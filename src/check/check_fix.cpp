#include "check_fix.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "check_input.h"
#include "platform.h"

namespace relalg {

namespace {

// A fix found anew after every round would never end; three more rounds are plenty for fixes
// that only show once others are made.
constexpr int kRounds = 4;

// One line of a text: its bytes without the line end as line_reader hands them out, and the
// line end as it stands ("\n", "\r\n", or nothing on a last line).
struct raw_line {
  std::string_view text;
  std::string_view end;
};

std::vector<raw_line> lines_of(std::string_view input) {
  std::vector<raw_line> lines;
  size_t at = 0;
  while (at < input.size()) {
    const size_t nl = input.find('\n', at);
    const size_t stop = nl == std::string_view::npos ? input.size() : nl + 1;
    std::string_view text = input.substr(at, stop - at);
    size_t cut = nl == std::string_view::npos ? 0 : 1;
    if (text.size() > cut && text[text.size() - cut - 1] == '\r') ++cut;
    lines.push_back({text.substr(0, text.size() - cut), text.substr(text.size() - cut)});
    at = stop;
  }
  return lines;
}

// True when two edits on one line cannot both be made.
bool clash(const edit& a, const edit& b) {
  if (a == b) return false;
  if (a.whole_line || b.whole_line) return true;
  if (a.from == a.to && b.from == b.to) return false;  // two insertions: both, in order
  const size_t from = std::max(a.from, b.from), to = std::min(a.to, b.to);
  if (from < to) return true;
  const auto inside = [](const edit& point, const edit& range) {
    return point.from == point.to && point.from > range.from && point.from < range.to;
  };
  return inside(a, b) || inside(b, a);
}

// Edits accepted so far, by line.
class accepted_edits {
 public:
  // Accepts all of `edits`, or none where one clashes with an edit accepted before.
  bool take(const std::vector<edit>& edits) {
    for (const edit& e : edits) {
      const auto it = by_line_.find(e.line);
      if (it == by_line_.end()) continue;
      for (const edit& other : it->second) {
        if (clash(e, other)) return false;
      }
    }
    for (const edit& e : edits) {
      std::vector<edit>& line = by_line_[e.line];
      if (std::find(line.begin(), line.end(), e) == line.end()) line.push_back(e);
    }
    return true;
  }

  std::vector<edit> all() const {
    std::vector<edit> out;
    for (const auto& [line, edits] : by_line_)
      out.insert(out.end(), edits.begin(), edits.end());
    return out;
  }

  bool empty() const { return by_line_.empty(); }

 private:
  std::map<size_t, std::vector<edit>> by_line_;
};

}  // namespace

std::string apply_edits(std::string_view input, const std::vector<edit>& edits) {
  const std::vector<raw_line> lines = lines_of(input);
  std::map<size_t, std::vector<edit>> by_line;
  for (const edit& e : edits) {
    if (e.line >= 1 && e.line <= lines.size()) by_line[e.line].push_back(e);
  }
  // "\n" in an edit stands for the file's own line end: the first line's.
  const std::string_view file_end = !lines.empty() && !lines[0].end.empty() ? lines[0].end : "\n";
  const auto ends_as_file = [&](std::string text, std::string_view end) {
    if (!end.ends_with('\n')) end = file_end;  // a last line: no end, or a carriage return alone
    std::string out;
    for (const char c : text) {
      if (c == '\n') {
        out += end;
      } else {
        out += c;
      }
    }
    return out;
  };
  std::string out;
  out.reserve(input.size());
  for (size_t n = 1; n <= lines.size(); ++n) {
    const raw_line& line = lines[n - 1];
    const auto it = by_line.find(n);
    if (it == by_line.end()) {
      out += line.text;
      out += line.end;
      continue;
    }
    const std::vector<edit>& here = it->second;
    const auto whole =
        std::find_if(here.begin(), here.end(), [](const edit& e) { return e.whole_line; });
    if (whole != here.end()) {
      out += ends_as_file(whole->text, line.end);
      continue;
    }
    out += ends_as_file(with_edits(line.text, here), line.end);
    out += line.end;
  }
  return out;
}

fixed_input fix_input(std::string_view input) {
  fixed_input result;
  result.text = std::string(input);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<edit> hidden;
    std::vector<finding> found = check_input(result.text, &hidden);
    accepted_edits made;
    size_t count = 0;
    for (finding& f : found) {
      if (f.edits.empty() || !made.take(f.edits)) continue;
      ++count;
      if (round == 0) result.made.push_back(std::move(f));
    }
    for (const edit& e : hidden) {
      if (made.take({e}) && round == 0) ++result.counted;
    }
    if (made.empty()) break;
    if (round > 0) result.later += count;
    result.text = apply_edits(result.text, made.all());
  }
  return result;
}

std::string format_fixes(std::string_view input_name, std::string_view fixed_name,
                         const fixed_input& fixed, size_t left) {
  std::string out;
  for (const finding& f : fixed.made) {
    out += std::string(input_name) + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) +
           ": fixed: " + f.text + "\n";
  }
  const size_t made = fixed.made.size() + fixed.counted + fixed.later;
  std::string summary = made == 0
                            ? std::string("nothing to fix: a copy of ") + std::string(input_name)
                            : counted(made, "fix", "fixes") + " made";
  if (fixed.counted > 0) {
    summary += " (" + std::to_string(fixed.counted) + " on lines like the ones above)";
  }
  if (fixed.later > 0) {
    summary += " (" + std::to_string(fixed.later) + " that showed once the others were made)";
  }
  summary += left == 0
                 ? "; relalg-check finds nothing more"
                 : "; " + counted(left, "finding is", "findings are") + " left for you, below";
  out += std::string(fixed_name) + ": note: " + summary + "\n";
  return out;
}

int write_file(const char* path, std::string_view text) {
  replacement_file file;
  // The text is in memory already: where FIXED must be written in place, it is emptied only
  // once the run cannot fail before writing it.
  if (file.open(path, true) && file.write(text) && file.commit()) return 0;
  return file.error();
}

}  // namespace relalg
