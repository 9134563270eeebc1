#include "check_operands.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "check_meant.h"
#include "finding.h"
#include "messages.h"
#include "syntax.h"

namespace relalg {

namespace {

// What relalg makes of the text at `at` inside the call of `text` (a query call, or a condition
// with `is_condition`): the smallest piece of its cuts that holds `at`, said as what relalg does
// with it.
std::string fate_of(std::string_view text, size_t from, bool is_condition, size_t at) {
  const auto holds = [&](const piece& p) {
    return p.at != kNowhere && at >= p.at && at < p.at + p.text.size();
  };
  for (int depth = 0; depth < kMaxQueryDepth + kMaxConditionDepth; ++depth) {
    if (is_condition) {
      const condition_call d = describe_condition(text, from);
      if (d.kind == condition_kind::unknown) {
        return "reads " + quoted_short(d.word.text) + " as a condition word";
      }
      const piece* in = holds(d.left) ? &d.left : holds(d.right) ? &d.right : nullptr;
      if (in == nullptr) break;
      if (d.kind == condition_kind::comparison) {
        return "takes " + quoted_short(in->text) + " as one operand of " + quoted(d.word.text);
      }
      text = in->text;
      from = in->at;
      continue;
    }
    const call d = describe_call(text, from);
    if (d.kind == call_kind::name)
      return "reads " + quoted_short(d.text.text) + " as one relation name";
    if (d.kind != call_kind::operation) {
      return "reads " + quoted_short(d.word.text) + " as an operator's word";
    }
    for (const piece& n : d.names) {
      if (holds(n)) return "takes " + quoted_short(n.text) + " as one attribute name";
    }
    if (holds(d.new_name)) return "takes " + quoted_short(d.new_name.text) + " as the new name";
    const piece* in = holds(d.left) ? &d.left : holds(d.right) ? &d.right : nullptr;
    if (in == nullptr) break;
    is_condition = in == &d.right && operator_of(d.op).second == second_operand::condition;
    text = in->text;
    from = in->at;
  }
  return "reads it in another place";
}

// A change to the meant query: [from, to) becomes `text`. An insertion sticks to the byte
// before it (`left`: a ')' after an operand) or to the byte after it (an opening word before
// one), which decides where it goes among the spaces of the line.
struct change {
  size_t from = 0;
  size_t to = 0;
  std::string text;
  bool left = false;
};

// A cause found in the query, at a meant call or a byte of the meant query.
struct cause {
  std::string kind;
  size_t at = 0;  // in the meant query
  severity level = severity::error;
  std::string text;
  std::string note;
  std::vector<change> changes;  // in the meant query
  bool sure = false;            // the changes are the only likely fix
  size_t call = kNoOffset;      // the call whose text the fix shows; kNoOffset: the whole line
  std::string shown;            // the fix shown, where it is not the call\'s text
  size_t quiet_from = 0, quiet_to = 0;  // without sure changes: the part cut wrongly
};

// "2 conditions", "3 operands": what the call is given, in its own words.
std::string what_it_takes(const call_at& c) {
  if (c.is_condition) {
    switch (c.kind) {
      case condition_kind::negation:
        return "1 (a condition)";
      case condition_kind::comparison:
        return "2 (an attribute and a literal or another attribute)";
      default:
        return "2 (two conditions)";
    }
  }
  switch (operator_of(c.op).second) {
    case second_operand::condition:
      return "2 (a relation and one condition)";
    case second_operand::relation:
      return "2 (two relations)";
    case second_operand::new_name:
      return "2 (a relation and a new name, with its attribute names in parentheses)";
    case second_operand::attribute_names:
      break;
  }
  return "a relation and names";
}

// Nesting that keeps every operand: the operands from `first` on, when there are more than
// two, get calls of `word` to the right (W(a,W(b,c))), or to the left for minus (W(W(a,b),c)),
// whose order matters. With `wrap`, the operands from `first` on are all wrapped in one more
// call (select(R,AND(a,b))).
void nest(const meant& m, const item& it, size_t first, std::string_view word, bool to_left,
          bool wrap, std::vector<change>& out) {
  const size_t last = it.args.size() - 1;
  const auto from = [&](size_t k) { return m.items[it.args[k]].from; };
  const auto to = [&](size_t k) { return m.items[it.args[k]].to; };
  const std::string opener = std::string(word) + "(";
  if (to_left) {
    std::string openers;
    for (size_t k = first + 1; k < last; ++k)
      openers += opener;
    out.push_back({from(first), from(first), openers, false});
    for (size_t k = first + 1; k < last; ++k)
      out.push_back({to(k), to(k), ")", true});
    return;
  }
  const size_t w = wrap ? first : first + 1;
  for (size_t k = w; k < last; ++k)
    out.push_back({from(k), from(k), opener, false});
  out.push_back({to(last), to(last), std::string(last - w, ')'), true});
}

// The fix of a call given more operands than it takes: the changes, and whether they are sure.
bool fix_extra_operands(const meant& m, std::string_view t, const call_at& c,
                        std::vector<change>& out) {
  const item& it = m.items[c.index];
  // Conditions nest only where each operand is a call: a bare name there was meant otherwise.
  const auto all_calls = [&](size_t from) {
    for (size_t k = from; k < it.args.size(); ++k) {
      if (m.items[it.args[k]].open == kNoOffset) return false;
    }
    return true;
  };
  const bool conditions =
      c.is_condition ? c.kind != condition_kind::comparison : c.op == operator_kind::select;
  if (conditions && !all_calls(c.is_condition ? 0 : 1)) return false;
  if (c.is_condition) {
    switch (c.kind) {
      case condition_kind::both:
      case condition_kind::either:
        nest(m, it, 0, word_of(m, t, c.index), false, false, out);
        return true;
      case condition_kind::negation: {
        // NOT(a,b): most likely "neither", though "not both" is as easy to mean.
        nest(m, it, 0, condition_word_of(condition_kind::either), false, true, out);
        return false;
      }
      default:
        return false;
    }
  }
  switch (c.op) {
    case operator_kind::select:
      // select(R,a,b): most likely every condition must hold.
      nest(m, it, 1, condition_word_of(condition_kind::both), false, true, out);
      return true;
    case operator_kind::product:
    case operator_kind::unionn:
      nest(m, it, 0, word_of(m, t, c.index), false, false, out);
      return true;
    case operator_kind::minuss:
      nest(m, it, 0, word_of(m, t, c.index), true, false, out);
      return true;
    case operator_kind::rename: {
      // rename(R,S,a,b) or rename(R,S,(a,b)): the names were meant in the new name's list.
      const item& n = m.items[it.args[1]];
      if (n.open != kNoOffset) return false;
      const item& next = m.items[it.args[2]];
      if (it.args.size() == 3 && next.open == next.from && next.close + 1 == next.to) {
        out.push_back({n.to, next.from, {}, true});
        return true;
      }
      for (size_t k = 2; k < it.args.size(); ++k) {
        if (m.items[it.args[k]].open != kNoOffset) return false;
      }
      out.push_back({n.to, m.items[it.args[2]].from, "(", false});
      const size_t end = m.items[it.args.back()].to;
      out.push_back({end, end, ")", true});
      return true;
    }
    case operator_kind::project:
      return false;
  }
  return false;
}

cause extra_operands(const meant& m, std::string_view t, const call_at& c) {
  const item& it = m.items[c.index];
  const std::string word(word_of(m, t, c.index));
  cause k;
  k.kind = "operands";
  k.at = it.from;
  k.call = c.index;
  const size_t given = it.args.size();
  const bool conditions =
      c.is_condition ? c.kind != condition_kind::comparison : c.op == operator_kind::select;
  k.text = quoted(word) + " has " + counted(given, "operand", "operands") + ", but takes " +
           what_it_takes(c);
  // The first operand past what the call takes, and the ',' before it.
  const item& first_extra = m.items[it.args[c.most]];
  const size_t comma = first_extra.from - 1;
  std::vector<std::string_view> extra;
  for (size_t a = c.most; a < given; ++a)
    extra.push_back(text_of(t, m.items[it.args[a]]));
  const std::string lost =
      extra.size() == 1 ? quoted_short(extra[0]) : "the last " + std::to_string(extra.size());
  const bool one = extra.size() == 1;
  k.note = "relalg cuts at the first ',' outside parentheses only: it " +
           fate_of(text_of(t, it), it.from, c.is_condition, comma) + ", so " + lost +
           (one ? " is never " : " are never ") + (conditions ? "tested as " : "used as ") +
           (conditions ? (one ? "a condition of its own" : "conditions of their own")
                       : (one ? "an operand of its own" : "operands of their own"));
  if (!c.is_condition && c.op == operator_kind::select) {
    k.note += "; the fix keeps the records for which all of them hold";
  } else if (c.is_condition && c.kind == condition_kind::negation) {
    k.note += "; the fix means 'neither', NOT(AND(...)) would mean 'not both'";
  }
  k.sure = fix_extra_operands(m, t, c, k.changes);
  k.quiet_from = it.from;
  k.quiet_to = it.to;
  return k;
}

// The query line with the meant query's `changes` made, as file edits, and the shown fix.
class line_fixer {
 public:
  // `columns[i]`: the file column of byte i of the meant query; `inserted[i]`: whether that
  // byte was put in by a repair (then standing at the column of the byte it was put before).
  line_fixer(const query_line& line, std::vector<size_t> columns, std::vector<bool> inserted)
      : line_(line), columns_(std::move(columns)), inserted_(std::move(inserted)) {}

  // The 0-based file offset where a change at meant offset `at` goes.
  size_t offset(size_t at, bool left) const {
    if (left && at > 0) return inserted_[at - 1] ? columns_[at - 1] - 1 : columns_[at - 1];
    if (at < columns_.size()) return columns_[at] - 1;
    return columns_.empty() ? line_.first_column() - 1 : columns_.back();
  }

  std::vector<edit> edits(const std::vector<change>& changes) const {
    std::vector<edit> out;
    for (const change& c : changes) {
      edit e;
      e.line = line_.number();
      if (c.from == c.to) {
        e.from = e.to = offset(c.from, c.left);
      } else {
        e.from = offset(c.from, false);
        e.to = offset(c.to, false);
      }
      e.text = c.text;
      out.push_back(std::move(e));
    }
    return out;
  }

  size_t column(size_t at) const { return offset(at, false) + 1; }

 private:
  const query_line& line_;
  std::vector<size_t> columns_;
  std::vector<bool> inserted_;
};

// Applies `changes` to `t`: the result, the file column of each of its bytes, and where each
// offset of `t` (and its end) went.
struct applied {
  std::string text;
  std::vector<size_t> columns;
  std::vector<size_t> moved;
};

applied apply_changes(std::string_view t, const std::vector<size_t>& columns, size_t end_column,
                      std::vector<change> changes) {
  std::stable_sort(changes.begin(), changes.end(), [](const change& a, const change& b) {
    return a.from != b.from ? a.from < b.from : a.to < b.to;
  });
  applied a;
  a.moved.resize(t.size() + 1);
  const auto column = [&](size_t i) { return i < columns.size() ? columns[i] : end_column; };
  size_t at = 0;
  const auto copy_to = [&](size_t to) {
    for (; at < to && at < t.size(); ++at) {
      a.moved[at] = a.text.size();
      a.text += t[at];
      a.columns.push_back(column(at));
    }
  };
  for (const change& c : changes) {
    if (c.from < at) continue;  // overlaps one before it
    copy_to(c.from);
    for (size_t i = at; i < c.to; ++i)
      a.moved[i] = a.text.size();
    const size_t col = c.left && c.from > 0 ? column(c.from - 1) : column(c.from);
    a.text += c.text;
    a.columns.insert(a.columns.end(), c.text.size(), col);
    at = std::max(at, c.to);
  }
  copy_to(t.size());
  a.moved[t.size()] = a.text.size();
  return a;
}

// The checks on one query line, in order: parentheses, then counts and cuts of every call.
class operand_check {
 public:
  explicit operand_check(query_line& line) : line_(line), q_(line.query()) {}

  void run() {
    quotes_ = quotes_pair(q_);
    if (!repair_parentheses()) {
      // Without a place for the parenthesis, all of the query is cut differently.
      const std::string whole(q_);
      line_.use_fixed(whole, columns_of_query(), {{0, whole.size()}});
      return;
    }
    const meant m = read_meant(meant_, quotes_);
    if (!m.ok) return;
    // Nesting extra operands is sure only in a query that reads as meant everywhere else: in
    // one wrong in more places, where the operands belong is a guess.
    size_t elsewhere = 0;
    const std::vector<call_at> calls = calls_of(m, meant_, &elsewhere);
    for (const call_at& c : calls) {
      const size_t k = m.items[c.index].args.size();
      if (k < c.least) elsewhere += c.least - k;
    }
    std::vector<std::pair<size_t, size_t>> cut_wrong;  // spans cut wrongly, outermost first
    for (const call_at& c : calls) {
      const item& it = m.items[c.index];
      if (!c.meant.empty()) {
        const std::string_view word = word_of(m, meant_, c.index);
        cause k;
        k.kind = c.is_condition ? "condition word" : "operator";
        k.at = it.from;
        const finding f = c.is_condition ? unknown_condition_word(word, c.meant)
                                         : unknown_operator(word, c.meant);
        k.text = f.text;
        k.note = f.note;
        k.changes.push_back({it.from, it.open, c.meant, false});
        k.sure = true;
        k.shown = c.meant;
        causes_.push_back(std::move(k));
      }
      if (it.args.size() > c.most) {
        causes_.push_back(extra_operands(m, meant_, c));
        if (!causes_.back().sure) ++elsewhere;
        continue;
      }
      if (it.args.size() < c.least || c.depth > kMaxQueryDepth) continue;
      const bool inside = std::any_of(cut_wrong.begin(), cut_wrong.end(), [&](const auto& s) {
        return it.from >= s.first && it.to <= s.second;
      });
      if (inside || cut_as_meant(m, meant_, c)) continue;
      cut_wrong.emplace_back(it.from, it.to);
      const size_t at = cutting_in_literal(meant_, it.from, it.to, quotes_);
      if (at == kNoOffset) continue;
      cause k;
      k.kind = "literal cut";
      k.at = at;
      k.level = severity::warning;
      k.text = std::string("a '") + meant_[at] + "' inside a text literal";
      k.note =
          "quotes do not protect ',', '(' or ')': relalg's operand split and parenthesis count "
          "see it, so the query is taken apart in the wrong place";
      k.quiet_from = it.from;
      k.quiet_to = it.to;
      causes_.push_back(std::move(k));
    }
    if (elsewhere > 0) {
      for (cause& k : causes_) {
        if (k.kind == "operands") k.sure = false;
      }
    }
    report(m);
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

  // Adds the findings, and has the query walked as the sure fixes make it.
  void report(const meant& m) {
    const line_fixer fixer(line_, meant_columns_, inserted_);
    std::vector<change> made;
    std::vector<std::pair<size_t, size_t>> quiet;
    if (paren_) line_.add_finding("parentheses", std::move(*paren_));
    for (cause& k : causes_) {
      finding f;
      f.line = line_.number();
      f.column = fixer.column(k.at);
      f.level = k.level;
      f.text = std::move(k.text);
      f.note = std::move(k.note);
      if (!k.shown.empty()) {
        f.fix = k.shown;
        f.edits = fixer.edits(k.changes);
      } else if (!k.changes.empty()) {
        const std::vector<edit> edits = fixer.edits(k.changes);
        const item& it = m.items[k.call];
        const size_t from = fixer.offset(it.from, false);
        const size_t to = fixer.offset(it.to, true);
        std::string fixed = with_edits(line_.text(), edits);
        const size_t grown = fixed.size() - line_.text().size();
        f.fix = fixed.substr(from, to - from + grown);
        if (k.sure) f.edits = edits;
      }
      if (k.sure) {
        made.insert(made.end(), k.changes.begin(), k.changes.end());
      } else {
        quiet.emplace_back(k.quiet_from, k.quiet_to);
      }
      line_.add_finding(k.kind, std::move(f));
    }
    const applied a =
        apply_changes(meant_, meant_columns_, line_.column_at(q_.size()), std::move(made));
    std::vector<query_line::span> spans;
    for (const auto& [from, to] : quiet)
      spans.push_back({a.moved[from], a.moved[to]});
    line_.use_fixed(a.text, a.columns, std::move(spans));
  }

  query_line& line_;
  std::string_view q_;
  bool quotes_ = true;
  std::string meant_;                  // the query with its parentheses matched
  std::vector<size_t> meant_columns_;  // the file column of each of its bytes
  std::vector<bool> inserted_;         // whether a repair put that byte in
  std::optional<finding> paren_;
  bool sure_paren_ = true;  // the place found for a parenthesis makes every call fit
  std::vector<cause> causes_;
};

}  // namespace

finding unknown_operator(std::string_view word, std::string_view meant) {
  const std::vector<std::string_view> words = operator_words();
  return finding(0, 0, severity::error,
                 word.empty() ? std::string("a '(' with no operator before it")
                              : quoted(word) + " is not an operator" +
                                    (meant.empty() ? did_you_mean(word, words)
                                                   : " (did you mean " + quoted(meant) + "?)"),
                 relalg_writes(messages::kDebugPlease) +
                     " and uses the empty relation; the operators are " + listed(words));
}

finding unknown_condition_word(std::string_view word, std::string_view meant) {
  const std::vector<std::string_view> words = condition_words();
  return finding(
      0, 0, severity::error,
      (word.empty() ? std::string("a condition with no word before '('")
                    : quoted(word) + " is not a condition word") +
          (meant.empty() ? did_you_mean(word, words) : " (did you mean " + quoted(meant) + "?)"),
      relalg_writes(messages::kWrongExpr) + " for every record and keeps them all; the words are " +
          listed(words));
}

void check_operands(query_line& line) {
  operand_check(line).run();
}

}  // namespace relalg
