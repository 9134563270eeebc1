#include "check_operands.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "check_meant.h"
#include "check_parentheses.h"
#include "finding.h"
#include "messages.h"
#include "numbers.h"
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
  // The count and the role of each operand come from the word tables; only their names are
  // said here.
  const auto roles = [](operand_role first, operand_role second, size_t n) -> std::string {
    switch (second) {
      case operand_role::value:
        return "an attribute and a literal or another attribute";
      case operand_role::condition:
        if (first == operand_role::query) return "a relation and one condition";
        return n == 1 ? "a condition" : "two conditions";
      case operand_role::query:
        return "two relations";
      case operand_role::new_name:
        return "a relation and a new name, with its attribute names in parentheses";
      case operand_role::attribute_name:
        break;
    }
    return "a relation and names";
  };
  operand_count n{};
  std::string said;
  if (c.is_condition) {
    const condition_word& w = *find_condition_word(condition_word_of(c.kind, comparison::eq));
    n = operands_of(w);
    said = roles(role_of_operand(w, 0), role_of_operand(w, 1), n.most);
  } else {
    const operator_word& w = operator_of(c.op);
    n = operands_of(w);
    said = roles(role_of_operand(w, 0), role_of_operand(w, 1), n.most);
  }
  return n.most == kAnyNumber ? said : std::to_string(n.most) + " (" + said + ")";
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

// "3,000" as a comparison's operands from the second on: a number written with thousands
// separators, which relalg cuts at the first comma.
std::optional<cause> thousands(const meant& m, std::string_view t, const call_at& c) {
  const item& it = m.items[c.index];
  if (!c.is_condition || c.kind != condition_kind::comparison || it.args.size() < 3) {
    return std::nullopt;
  }
  const auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::string_view lead = text_of(t, m.items[it.args[1]]);
  lead.remove_prefix(lead.starts_with('-') || lead.starts_with('+'));
  if (!digits(lead) || lead.size() > 3) return std::nullopt;
  for (size_t a = 2; a < it.args.size(); ++a) {
    const std::string_view group = text_of(t, m.items[it.args[a]]);
    if (!digits(group) || group.size() != 3) return std::nullopt;
  }
  const item& first = m.items[it.args[1]];
  const item& last = m.items[it.args.back()];
  const std::string_view written = t.substr(first.from, last.to - first.from);
  std::string number;
  for (const char ch : written) {
    if (ch != ',') number += ch;
  }
  cause k;
  k.kind = "thousands";
  k.at = first.from;
  k.level = severity::warning;
  k.text = quoted(written) + " is a number with a thousands separator";
  k.note = "relalg cuts operands at commas: it compares with " + quoted(written) +
           " read as a number, which is " + std::to_string(parse_int(written));
  for (size_t a = 2; a < it.args.size(); ++a) {
    const size_t comma = m.items[it.args[a]].from - 1;
    k.changes.push_back({comma, comma + 1, {}, false});
  }
  k.sure = true;
  k.shown = number;
  return k;
}

cause extra_operands(const meant& m, std::string_view t, const call_at& c) {
  if (std::optional<cause> k = thousands(m, t, c)) return std::move(*k);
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

// Every cause found in the calls of `m`, the query `t` with its parentheses matched: a word
// meant otherwise, more operands than a call takes, a ',', '(' or ')' inside a literal that
// relalg's cuts see. Outermost first.
std::vector<cause> operand_causes(const meant& m, std::string_view t, bool quotes) {
  std::vector<cause> causes;
  // Nesting extra operands is sure only in a query that reads as meant everywhere else: in
  // one wrong in more places, where the operands belong is a guess.
  size_t elsewhere = 0;
  const std::vector<call_at> calls = calls_of(m, t, &elsewhere);
  for (const call_at& c : calls) {
    const size_t k = m.items[c.index].args.size();
    if (k < c.least) elsewhere += c.least - k;
  }
  std::vector<std::pair<size_t, size_t>> cut_wrong;  // spans cut wrongly, outermost first
  for (const call_at& c : calls) {
    const item& it = m.items[c.index];
    if (!c.meant.empty()) {
      const std::string_view word = word_of(m, t, c.index);
      cause k;
      k.kind = c.is_condition ? "condition word" : "operator";
      k.at = it.from;
      const finding f =
          c.is_condition ? unknown_condition_word(word, c.meant) : unknown_operator(word, c.meant);
      k.text = f.text;
      k.note = f.note;
      k.changes.push_back({it.from, it.open, c.meant, false});
      k.sure = true;
      k.shown = c.meant;
      causes.push_back(std::move(k));
    }
    if (it.args.size() > c.most) {
      causes.push_back(extra_operands(m, t, c));
      if (!causes.back().sure) ++elsewhere;
      continue;
    }
    if (it.args.size() < c.least || c.depth > kMaxQueryDepth) continue;
    const bool inside = std::any_of(cut_wrong.begin(), cut_wrong.end(), [&](const auto& s) {
      return it.from >= s.first && it.to <= s.second;
    });
    if (inside || cut_as_meant(m, t, c)) continue;
    cut_wrong.emplace_back(it.from, it.to);
    const size_t at = cutting_in_literal(t, it.from, it.to, quotes);
    if (at == kNoOffset) continue;
    cause k;
    k.kind = "literal cut";
    k.at = at;
    k.level = severity::warning;
    k.text = std::string("a '") + t[at] + "' inside a text literal";
    k.note =
        "quotes do not protect ',', '(' or ')': relalg's operand split and parenthesis count "
        "see it, so the query is taken apart in the wrong place";
    k.quiet_from = it.from;
    k.quiet_to = it.to;
    causes.push_back(std::move(k));
  }
  if (elsewhere > 0) {
    for (cause& k : causes) {
      if (k.kind == "operands") k.sure = false;
    }
  }
  return causes;
}

// Adds the findings on `line`: the parenthesis, then each cause; and has the query walked as
// the sure fixes make it.
void report(query_line& line, matched_parentheses& r, const meant& m, std::vector<cause> causes) {
  const line_fixer fixer(line, r.columns, r.inserted);
  std::vector<change> made;
  std::vector<std::pair<size_t, size_t>> quiet;
  if (r.paren) line.add_finding("parentheses", std::move(*r.paren));
  for (cause& k : causes) {
    finding f;
    f.line = line.number();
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
      std::string fixed = with_edits(line.text(), edits);
      const size_t grown = fixed.size() - line.text().size();
      f.fix = fixed.substr(from, to - from + grown);
      if (k.sure) f.edits = edits;
    }
    if (k.sure) {
      made.insert(made.end(), k.changes.begin(), k.changes.end());
    } else {
      quiet.emplace_back(k.quiet_from, k.quiet_to);
    }
    line.add_finding(k.kind, std::move(f));
  }
  const applied a =
      apply_changes(r.text, r.columns, line.column_at(line.query().size()), std::move(made));
  std::vector<query_line::span> spans;
  for (const auto& [from, to] : quiet)
    spans.push_back({a.moved[from], a.moved[to]});
  line.use_fixed(a.text, a.columns, std::move(spans));
}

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
  std::optional<matched_parentheses> r = match_parentheses(line);
  if (!r) return;
  const meant m = read_meant(r->text, r->quotes);
  if (!m.ok) return;
  report(line, *r, m, operand_causes(m, r->text, r->quotes));
}

}  // namespace relalg
