// relalg-check's parenthesis repair: where the query's parentheses do not match (one missing,
// one too many, or a ')' that closes a call too early or too late), the one place where a
// parenthesis makes every call fit, found and reported.
#include "check_parentheses.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "check_meant.h"
#include "finding.h"

namespace relalg {

namespace {

// The query line with its parentheses matched: where one is missing or one too many, the one
// place for it, reported; the query as it reads then, and the file column of each byte.
class paren_repair {
 public:
  explicit paren_repair(query_line& line)
      : line_(line), q_(line.query()), quotes_(quotes_pair(q_)) {}

  // Matches the parentheses. Nothing where no one place for the parenthesis stands out: then
  // all of the query is cut differently, and the line reads on as it stands, quiet.
  std::optional<matched_parentheses> run() {
    if (!repair_parentheses()) {
      const std::string whole(q_);
      line_.use_fixed(whole, columns_of_query(), {{0, whole.size()}});
      return std::nullopt;
    }
    return matched_parentheses{std::move(meant_), std::move(meant_columns_), std::move(inserted_),
                               quotes_, std::move(paren_)};
  }

 private:
  std::vector<size_t> columns_of_query() const {
    std::vector<size_t> columns(q_.size());
    for (size_t i = 0; i < q_.size(); ++i)
      columns[i] = line_.column_at(i);
    return columns;
  }

  // Makes `meant_` the query with its parentheses matched, and reports where they were not.
  // False where no one place for the parenthesis stands out.
  bool repair_parentheses() {
    meant_ = std::string(q_);
    meant_columns_ = columns_of_query();
    inserted_.assign(q_.size(), false);
    const paren_count p = count_parentheses(q_, quotes_);
    std::optional<repair> r;
    if (p.missing == 0 && p.extra == 0) {
      const meant m = read_meant(q_, quotes_);
      if (!m.ok) return true;
      size_t misfits = 0;
      const std::vector<call_at> calls = calls_of(m, q_, &misfits);
      if (violations(m, calls) == 0) return true;
      // Counts off everywhere a ')' stands too early or too late: moved, they may all fit.
      r = best_repair(q_, true, true, quotes_, 0);
      if (!r) return true;
      moved_paren(m, calls, *r);
    } else {
      if (p.missing + p.extra == 1)
        r = best_repair(q_, p.extra > 0, p.missing > 0, quotes_, kNoOffset);
      if (!r) {
        report_parentheses(p);
        return false;
      }
      // Sure only where every call then has the operands it takes: in a query that is wrong in
      // more places, the place found is a guess.
      const std::string s = repaired(q_, *r);
      const meant m = read_meant(s, quotes_);
      size_t misfits = 0;
      sure_paren_ = violations(m, calls_of(m, s, &misfits)) + misfits == 0;
      if (r->removed != kNoOffset) {
        extra_paren(p, r->removed);
      } else {
        missing_paren(r->put);
      }
      if (!sure_paren_) return false;
    }
    if (r->removed != kNoOffset) {
      meant_.erase(r->removed, 1);
      meant_columns_.erase(meant_columns_.begin() + static_cast<std::ptrdiff_t>(r->removed));
      inserted_.erase(inserted_.begin() + static_cast<std::ptrdiff_t>(r->removed));
    }
    if (r->put != kNoOffset) {
      const size_t at = r->put;
      const size_t column =
          at < meant_columns_.size() ? meant_columns_[at] : line_.column_at(q_.size());
      meant_.insert(at, 1, ')');
      meant_columns_.insert(meant_columns_.begin() + static_cast<std::ptrdiff_t>(at), column);
      inserted_.insert(inserted_.begin() + static_cast<std::ptrdiff_t>(at), true);
    }
    return true;
  }

  // The file offset before the byte at `at` of the query, or after its last byte.
  size_t offset_of(size_t at) const { return line_.column_at(at) - 1; }

  void add_paren(finding f) {
    f.line = line_.number();
    f.fix = with_edits(line_.text(), f.edits);
    if (sure_paren_) {
      paren_ = std::move(f);
      return;
    }
    f.edits.clear();
    line_.add_finding("parentheses", std::move(f));
  }

  void extra_paren(const paren_count& p, size_t at) {
    finding f;
    const bool same = reading_of(q_) == reading_of(repaired(q_, {at, kNoOffset}));
    f.column = offset_of(at) + 1;
    f.level = same ? severity::warning : severity::error;
    f.text = at == p.unmatched_close ? "this ')' closes no '('" : "this ')' is one too many";
    f.note = same ? "relalg reads the query as if it were not there"
                  : "relalg does not match parentheses: it drops the last character of each "
                    "call and cuts operands at commas outside parentheses, so the query is "
                    "taken apart differently from what it says";
    f.edits.push_back({line_.number(), offset_of(at), offset_of(at) + 1, {}});
    add_paren(std::move(f));
  }

  void missing_paren(size_t at) {
    const std::string s = repaired(q_, {kNoOffset, at});
    const meant m = read_meant(s, quotes_);
    size_t opened = 0;
    for (const item& it : m.items) {
      if (it.close == at) opened = it.open;
    }
    finding f;
    f.column = line_.column_at(opened);
    f.level = severity::error;
    f.text = "this '(' is never closed";
    f.note =
        "relalg does not match parentheses: it drops the last character of each call, so the "
        "query is taken apart differently from what it says";
    if (at < q_.size()) {
      f.note += "; its ')' is most likely missing before " + quoted_short(q_.substr(at), 20);
    }
    f.edits.push_back({line_.number(), offset_of(at), offset_of(at), ")"});
    add_paren(std::move(f));
  }

  // A ')' in the wrong place: the calls whose operand counts are off, and where it belongs.
  void moved_paren(const meant& m, const std::vector<call_at>& calls, const repair& r) {
    std::vector<std::string> off;
    for (const call_at& c : calls) {
      const size_t k = m.items[c.index].args.size();
      if (k < c.least || k > c.most) {
        off.push_back(quoted(word_of(m, q_, c.index)) + " has " +
                      counted(k, "operand", "operands"));
      }
    }
    std::vector<std::string_view> listed_off(off.begin(), off.end());
    // Where the ')' goes, as an offset of the query as it stands.
    const size_t to = r.put >= r.removed ? r.put + 1 : r.put;
    size_t opened = 0;
    for (const item& it : m.items) {
      if (it.close == r.removed) opened = it.open;
    }
    finding f;
    f.column = offset_of(r.removed) + 1;
    f.level = severity::error;
    f.text = "this ')' closes " + quoted(std::string(word_of_call(m, opened)) + "(") +
             (to < r.removed ? " too late" : " too early");
    const std::string after = repaired(q_, r).substr(r.put + 1);
    f.note = "as it stands, " + listed(listed_off) + "; with the ')' " +
             (after.empty() ? std::string("at the end") : "before " + quoted_short(after, 20)) +
             " every call has the operands it takes";
    f.edits.push_back({line_.number(), offset_of(r.removed), offset_of(r.removed) + 1, {}});
    f.edits.push_back({line_.number(), offset_of(to), offset_of(to), ")"});
    add_paren(std::move(f));
  }

  // The word before the '(' at `open`.
  std::string_view word_of_call(const meant& m, size_t open) const {
    for (const item& it : m.items) {
      if (it.open == open) return q_.substr(it.from, open - it.from);
    }
    return {};
  }

  // Parentheses that match nowhere, with no place for the fix.
  void report_parentheses(const paren_count& p) {
    if (p.unmatched_close != kNoOffset) {
      line_.add_at("parentheses", line_.column_at(p.unmatched_close), severity::error,
                   "this ')' closes no '('",
                   "relalg does not match parentheses: it drops the last character of each "
                   "call and cuts operands at commas outside parentheses, so the query is taken "
                   "apart differently from what it says");
      return;
    }
    line_.add_at("parentheses", line_.column_at(p.unclosed_open), severity::error,
                 "this '(' is never closed",
                 "relalg does not match parentheses: it drops the last character of each call, "
                 "so the query is taken apart differently from what it says");
  }

  query_line& line_;
  std::string_view q_;
  bool quotes_;
  std::string meant_;                  // the query with its parentheses matched
  std::vector<size_t> meant_columns_;  // the file column of each of its bytes
  std::vector<bool> inserted_;         // whether a repair put that byte in
  std::optional<finding> paren_;
  bool sure_paren_ = true;  // the place found for a parenthesis makes every call fit
};

}  // namespace

std::optional<matched_parentheses> match_parentheses(query_line& line) {
  return paren_repair(line).run();
}

}  // namespace relalg
