#include "check_fix.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "check_input.h"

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

// The line of `input` that starts at `at`; moves `at` past it.
raw_line next_line(std::string_view input, size_t& at) {
  const size_t nl = input.find('\n', at);
  const size_t stop = nl == std::string_view::npos ? input.size() : nl + 1;
  std::string_view text = input.substr(at, stop - at);
  size_t cut = nl == std::string_view::npos ? 0 : 1;
  if (text.size() > cut && text[text.size() - cut - 1] == '\r') ++cut;
  at = stop;
  return {text.substr(0, text.size() - cut), text.substr(text.size() - cut)};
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

// Edits accepted so far, in one vector ordered by line (in the order accepted within a line).
// Edits come mostly in line order, so this costs about one edit's bytes per edit: a fix of every
// line of a large file stays within a few bytes per input byte.
class accepted_edits {
 public:
  // Accepts all of `edits`, or none where one clashes with an edit accepted before.
  bool take(const std::vector<edit>& edits) {
    for (const edit& e : edits) {
      if (!fits(e)) return false;
    }
    for (const edit& e : edits)
      put(edit(e));
    return true;
  }

  // The same for one edit, moved in.
  bool take(edit&& e) {
    if (!fits(e)) return false;
    put(std::move(e));
    return true;
  }

  // Takes each of `edits` in turn, as take() would, and says how many were taken. Edits in line
  // order (those of findings only counted, on many lines alike) are kept in their own vector,
  // with the few accepted before put in among them: no second copy of a million edits.
  size_t take_all(std::vector<edit>&& edits) {
    if (!std::is_sorted(edits.begin(), edits.end(), before)) {
      size_t taken = 0;
      for (edit& e : edits)
        taken += take(std::move(e)) ? 1 : 0;
      return taken;
    }
    size_t kept = 0;
    for (size_t i = 0; i < edits.size(); ++i) {
      edit& e = edits[i];
      const auto [from, to] = std::equal_range(edits_.begin(), edits_.end(), e, before);
      if (std::any_of(from, to, [&](const edit& other) { return clash(e, other); })) continue;
      // The edits kept before it on its line stand right before it.
      bool fits = true, twice = std::find(from, to, e) != to;
      for (size_t k = kept; k-- > 0 && edits[k].line == e.line;) {
        fits = fits && !clash(e, edits[k]);
        twice = twice || edits[k] == e;
      }
      if (!fits) continue;
      if (!twice && kept != i) edits[kept] = std::move(e);
      if (!twice) ++kept;
    }
    edits.resize(kept);
    // The edits accepted before go first on their lines, as take() would have them.
    for (edit& e : edits_) {
      const auto at = std::lower_bound(edits.begin(), edits.end(), e, before);
      edits.insert(at, std::move(e));
    }
    edits_ = std::move(edits);
    return kept;
  }

  const std::vector<edit>& all() const { return edits_; }

  bool empty() const { return edits_.empty(); }

 private:
  static bool before(const edit& a, const edit& b) { return a.line < b.line; }

  bool fits(const edit& e) const {
    const auto [from, to] = std::equal_range(edits_.begin(), edits_.end(), e, before);
    return std::none_of(from, to, [&](const edit& other) { return clash(e, other); });
  }

  void put(edit&& e) {
    const auto [from, to] = std::equal_range(edits_.begin(), edits_.end(), e, before);
    if (std::find(from, to, e) == to) edits_.insert(to, std::move(e));
  }

  std::vector<edit> edits_;
};

// What line 1 of a file is, as its findings say.
enum class line_one_kind { query, sql, title };

bool names_line_one(const finding& f) {
  return f.kind == "sql" || f.kind == "title";
}

line_one_kind line_one_of(const std::vector<finding>& found) {
  for (const finding& f : found) {
    if (f.kind == "sql") return line_one_kind::sql;
    if (f.kind == "title") return line_one_kind::title;
  }
  return line_one_kind::query;
}

bool touches_line_one(const std::vector<edit>& edits) {
  return std::any_of(edits.begin(), edits.end(), [](const edit& e) { return e.line == 1; });
}

}  // namespace

std::string apply_edits(std::string_view input, const std::vector<edit>& edits) {
  // The edits by line, as pointers: a few bytes each beside the edits themselves.
  std::vector<const edit*> by_line;
  by_line.reserve(edits.size());
  for (const edit& e : edits)
    by_line.push_back(&e);
  std::stable_sort(by_line.begin(), by_line.end(),
                   [](const edit* a, const edit* b) { return a->line < b->line; });
  // "\n" in an edit stands for the file's own line end: the first line's. (A carriage return
  // alone ends no line for relalg: then a line feed.)
  size_t first = 0;
  const raw_line line_1 = next_line(input, first);
  const std::string_view file_end = line_1.end.ends_with('\n') ? line_1.end : "\n";
  const auto ends_as_file = [&](std::string_view text, std::string_view end) {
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
  auto next = by_line.begin();
  std::vector<edit> here;
  size_t at = 0;
  for (size_t n = 1; at < input.size(); ++n) {
    const raw_line line = next_line(input, at);
    while (next != by_line.end() && (*next)->line < n)
      ++next;
    here.clear();
    for (; next != by_line.end() && (*next)->line == n; ++next)
      here.push_back(**next);
    if (here.empty()) {
      out += line.text;
      out += line.end;
      continue;
    }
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
  // The kinds of finding the input shows: a fix that shows only once others are made is kept
  // only where the file it makes shows no other kind, the proof the first fixes have by design.
  std::set<std::string> kinds;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<edit> hidden;
    std::vector<finding> found = check_input(result.text, &hidden);
    if (round == 0) {
      for (const finding& f : found)
        kinds.insert(f.kind);
    }
    const line_one_kind line_one = line_one_of(found);
    // SQL or a title on line 1 stays what it is, but for the fix of the finding that says so
    // (SQL written as the query it means, a title taken off): the fix of a slip may not make it
    // a query (SELECT made select in SQL that has no such fix). A slip that hid what line 1 is
    // (a byte-order mark before SQL) may be fixed: that shows the line as it is. Where the
    // fixes together would break the rule, those that touch line 1 are left out; where that is
    // not enough, the round is not made.
    std::vector<finding> taken_findings;
    size_t count = 0;
    size_t taken = 0;
    std::string text;
    bool kept_line_one = false;
    bool converted = false;
    // Only where a fix touches line 1 is there a second try; the first then needs a copy of
    // the edits of counted findings (one per line of a large file, maybe), the second none.
    const bool line_one_touched =
        touches_line_one(hidden) || std::any_of(found.begin(), found.end(), [](const finding& f) {
          return touches_line_one(f.edits);
        });
    for (const bool spare_line_one : {false, true}) {
      accepted_edits made;
      count = 0;
      taken_findings.clear();
      bool converts_line_one = false;
      for (const finding& f : found) {
        if (f.edits.empty()) continue;
        if (spare_line_one && touches_line_one(f.edits)) continue;
        if (!made.take(f.edits)) continue;
        ++count;
        converts_line_one = converts_line_one || names_line_one(f);
        if (round == 0) taken_findings.push_back(f);
      }
      std::vector<edit> others = line_one_touched && !spare_line_one ? hidden : std::move(hidden);
      if (spare_line_one) std::erase_if(others, [](const edit& e) { return e.line == 1; });
      taken = made.take_all(std::move(others));
      if (made.empty()) break;
      text = apply_edits(result.text, made.all());
      const std::vector<finding> left = check_input(text);
      const bool line_one_changed = line_one_of(left) != line_one;
      if (line_one != line_one_kind::query && line_one_changed && !converts_line_one) {
        if (!line_one_touched) break;
        continue;
      }
      kept_line_one = true;
      converted = line_one != line_one_kind::query && line_one_changed;
      if (round > 0 && std::any_of(left.begin(), left.end(),
                                   [&](const finding& f) { return !kinds.contains(f.kind); })) {
        kept_line_one = false;
      }
      break;
    }
    if (!kept_line_one) break;
    result.line_one_converted = result.line_one_converted || converted;
    if (round == 0) {
      result.made = std::move(taken_findings);
      result.counted = taken;
    } else {
      result.later += count;
    }
    result.text = std::move(text);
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

}  // namespace relalg
