// The hint search: the edits of the student's own parse tree, each tried on the data (and on
// the comparison's counterexample), then pairs of the edits that came closest, and the first
// candidate that agrees with the reference everywhere tried, said in three levels.
#include "compare_hint.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "catalogue.h"
#include "compare_search.h"
#include "condition.h"
#include "reader.h"

namespace relalg {

namespace {

// Pairs are made of the single edits that came closest to the reference's result, at most this
// many of them, so the pairs stay within kHintEvaluations however many edits a query yields.
constexpr size_t kHintPairEdits = 200;

// A distance that no record count reaches: a result with another number or kind of attributes.
// A quarter of the range, so that two of them still add up without wrapping (also where size_t
// has 32 bits, in the WebAssembly build).
constexpr size_t kFar = SIZE_MAX / 4;

// A line of a query and the query relalg evaluates from it, with the way back from one to the
// other: a span of the query is a span of the line, spaces inside it kept.
struct query_line {
  std::string line;
  query_text query;

  size_t begin(size_t at) const { return query.columns[at]; }
  size_t end(size_t at, size_t size) const { return query.columns[at + size - 1] + 1; }
  std::string text(size_t at, size_t size) const {
    if (size == 0) return {};
    return line.substr(begin(at), end(at, size) - begin(at));
  }
  std::string text(const piece& p) const { return text(p.at, p.text.size()); }
  // The line between two pieces, its spaces included: a separator as the student wrote it.
  std::string between(const piece& a, const piece& b) const {
    const size_t from = end(a.at, a.text.size());
    return line.substr(from, begin(b.at) - from);
  }
};

query_line line_of(std::string_view line) {
  query_line l;
  l.line = std::string(line);
  l.query = query_of_line(line);
  return l;
}

bool placed(const piece& p) {
  return p.at != kNowhere && !p.text.empty();
}

// The attribute names of what `operand` gives on `cat` (none where relalg writes a message).
std::vector<std::string> names_of(const catalogue& cat, const query_node& operand) {
  std::vector<std::string> names;
  const side_result side = evaluate_side(cat, operand.what.text.text);
  if (side.messages > 0) return names;
  for (const attrib* a : *side.result->schema) {
    if (std::find(names.begin(), names.end(), a->name) == names.end()) names.push_back(a->name);
  }
  return names;
}

bool names_attribute(const std::vector<std::string>& names, std::string_view operand) {
  return compared_attribute(
             names.size(), [&](size_t i) -> std::string_view { return names[i]; }, operand) >= 0;
}

bool is_text_literal(std::string_view literal) {
  return !literal.empty() && (literal.front() == '\'' || literal.front() == '"');
}

// The reference's pieces an edit may borrow: its literals and its conditions, as its line
// writes them, each once, in the order they stand.
struct reference_pieces {
  std::vector<std::string> literals;
  std::vector<std::string> literal_queries;  // the same without spaces
  // Its conditions, comparisons and the AND, OR and NOT of them, a whole selection's included.
  std::vector<std::string> conditions;
};

void collect_condition(const query_line& ref, const piece& p, const std::vector<std::string>& names,
                       int depth, reference_pieces& out) {
  if (depth > kMaxConditionDepth || !placed(p)) return;
  const condition_call d = describe_condition(p.text, p.at);
  if (!d.has_comma && d.kind != condition_kind::negation) return;
  const std::string whole = ref.text(p);
  if (std::find(out.conditions.begin(), out.conditions.end(), whole) == out.conditions.end())
    out.conditions.push_back(whole);
  switch (d.kind) {
    case condition_kind::comparison: {
      for (const piece& operand : {d.left, d.right}) {
        if (!placed(operand) || names_attribute(names, operand.text)) continue;
        const std::string q(operand.text);
        if (std::find(out.literal_queries.begin(), out.literal_queries.end(), q) !=
            out.literal_queries.end())
          continue;
        out.literal_queries.push_back(q);
        out.literals.push_back(ref.text(operand));
      }
      break;
    }
    case condition_kind::both:
    case condition_kind::either:
      collect_condition(ref, d.left, names, depth + 1, out);
      collect_condition(ref, d.right, names, depth + 1, out);
      break;
    case condition_kind::negation:
      collect_condition(ref, d.left, names, depth + 1, out);
      break;
    case condition_kind::unknown:
      break;
  }
}

void collect_reference(const catalogue& cat, const query_line& ref, const query_node& n,
                       reference_pieces& out) {
  if (n.what.kind == call_kind::operation && n.what.op == operator_kind::select &&
      n.what.has_comma && n.left)
    collect_condition(ref, n.what.right, names_of(cat, *n.left), 1, out);
  if (n.left) collect_reference(cat, ref, *n.left, out);
  if (n.right) collect_reference(cat, ref, *n.right, out);
}

// Every single edit of the student's tree, in the order the tree is walked.
class edit_maker {
 public:
  edit_maker(const query_line& s, const catalogue& cat, const reference_pieces& ref)
      : s_(s), cat_(cat), ref_(ref) {}

  std::vector<query_edit> edits;

  void walk(const query_node& n) {
    if (n.what.kind == call_kind::operation && n.what.has_comma) {
      switch (n.what.op) {
        case operator_kind::select:
          if (n.left) condition(n.what.right, names_of(cat_, *n.left), 1);
          break;
        case operator_kind::project:
          if (n.left) projection(n.what, names_of(cat_, *n.left));
          break;
        case operator_kind::unionn:
        case operator_kind::minuss:
          set_operation(n.what);
          break;
        case operator_kind::rename:
        case operator_kind::product:
          break;
      }
    }
    if (n.left) walk(*n.left);
    if (n.right) walk(*n.right);
  }

 private:
  // The edit, its place the piece it changes unless `place` says otherwise.
  query_edit& add(edit_kind kind, size_t at, size_t size, std::string with,
                  const piece* place = nullptr) {
    query_edit e;
    e.kind = kind;
    e.at = at;
    e.size = size;
    e.old_text = s_.text(at, size);
    e.with = std::move(with);
    e.place_at = place != nullptr ? place->at : at;
    e.place_size = place != nullptr ? place->text.size() : size;
    e.column = s_.begin(e.place_at) + 1;
    if (edits.size() < kHintEdits) edits.push_back(std::move(e));
    return edits.size() < kHintEdits ? edits.back() : spare_;
  }
  query_edit& add(edit_kind kind, const piece& p, std::string with, const piece* place = nullptr) {
    return add(kind, p.at, p.text.size(), std::move(with), place);
  }

  void condition(const piece& p, const std::vector<std::string>& names, int depth) {
    if (depth > kMaxConditionDepth || !placed(p)) return;
    const condition_call d = describe_condition(p.text, p.at);
    const std::string whole = s_.text(p);
    const std::string_view and_word = condition_word_of(condition_kind::both);
    add(edit_kind::negation_added, p,
        std::string(condition_word_of(condition_kind::negation)) + "(" + whole + ")");
    for (const std::string& c : ref_.conditions) {
      add(edit_kind::condition_added, p, std::string(and_word) + "(" + whole + ", " + c + ")")
          .from_reference = true;
    }
    switch (d.kind) {
      case condition_kind::comparison:
        if (d.has_comma) comparison_edits(p, d, names);
        break;
      case condition_kind::both:
      case condition_kind::either: {
        if (!d.has_comma || !placed(d.left) || !placed(d.right)) break;
        const condition_kind other =
            d.kind == condition_kind::both ? condition_kind::either : condition_kind::both;
        if (placed(d.word))
          add(edit_kind::connective, d.word, std::string(condition_word_of(other)), &p);
        add(edit_kind::condition_dropped, p, s_.text(d.left));
        add(edit_kind::condition_dropped, p, s_.text(d.right));
        condition(d.left, names, depth + 1);
        condition(d.right, names, depth + 1);
        break;
      }
      case condition_kind::negation:
        if (!placed(d.left)) break;
        add(edit_kind::negation_removed, p, s_.text(d.left));
        condition(d.left, names, depth + 1);
        break;
      case condition_kind::unknown:
        break;
    }
  }

  void comparison_edits(const piece& p, const condition_call& d,
                        const std::vector<std::string>& names) {
    if (placed(d.word)) {
      const size_t rest_at = d.word.at + d.word.text.size();
      const std::string rest = s_.text(rest_at, p.at + p.text.size() - rest_at);
      for (const condition_word& w : kConditionWords) {
        if (w.kind != condition_kind::comparison || w.op == d.op) continue;
        query_edit& e = add(edit_kind::comparison_word, p, std::string(w.word) + rest);
        e.from = d.op;
        e.to = w.op;
      }
    }
    for (const piece& operand : {d.left, d.right}) {
      if (!placed(operand)) continue;
      // An operand that names no attribute is a literal to relalg, but may be an attribute
      // misspelled or of another operand: it is replaced by an attribute too.
      for (const std::string& a : names) {
        if (a != operand.text) add(edit_kind::attribute_replaced, operand, a, &p);
      }
      if (names_attribute(names, operand.text)) continue;
      for (size_t i = 0; i < ref_.literals.size(); ++i) {
        if (ref_.literal_queries[i] == operand.text ||
            is_text_literal(ref_.literal_queries[i]) != is_text_literal(operand.text))
          continue;
        add(edit_kind::literal_replaced, operand, ref_.literals[i], &p).from_reference = true;
      }
    }
  }

  void projection(const call& c, const std::vector<std::string>& names) {
    const std::vector<piece>& list = c.names;
    if (list.empty() || names.empty() ||
        !std::all_of(list.begin(), list.end(), [](const piece& p) { return placed(p); }))
      return;
    const size_t at = list.front().at;
    const size_t size = list.back().at + list.back().text.size() - at;
    const piece whole{c.right.text.substr(at - c.right.at, size), at};
    const std::string comma = list.size() > 1 ? s_.between(list[0], list[1]) : std::string(", ");
    std::vector<std::string> kept;
    for (const piece& p : list)
      kept.push_back(s_.text(p));
    const auto joined = [&](const std::vector<std::string>& words) {
      std::string out;
      for (size_t i = 0; i < words.size(); ++i)
        out += (i > 0 ? comma : std::string()) + words[i];
      return out;
    };
    const auto listed = [&](std::string_view name) {
      return std::any_of(list.begin(), list.end(), [&](const piece& p) { return p.text == name; });
    };
    for (size_t i = 0; list.size() > 1 && i < list.size(); ++i) {
      std::vector<std::string> fewer = kept;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
      add(edit_kind::projected_dropped, at, size, joined(fewer));
    }
    for (const std::string& a : names) {
      if (listed(a)) continue;
      for (size_t i = 0; i < list.size(); ++i)
        add(edit_kind::projected_replaced, list[i], a, &whole);
      for (size_t i = 0; i <= list.size(); ++i) {
        std::vector<std::string> more = kept;
        more.insert(more.begin() + static_cast<std::ptrdiff_t>(i), a);
        add(edit_kind::projected_added, at, size, joined(more));
      }
    }
  }

  void set_operation(const call& c) {
    if (placed(c.word)) {
      const operator_kind other =
          c.op == operator_kind::unionn ? operator_kind::minuss : operator_kind::unionn;
      add(edit_kind::set_operator, c.word, std::string(operator_of(other).word), &c.text).op = c.op;
    }
    if (c.op != operator_kind::minuss || !placed(c.left) || !placed(c.right) || !placed(c.text))
      return;
    // The call as written, with only its two operands trading places.
    const std::string whole = s_.text(c.text);
    const size_t from = s_.begin(c.text.at);
    const size_t left = s_.begin(c.left.at) - from;
    const size_t right_end = s_.end(c.right.at, c.right.text.size()) - from;
    add(edit_kind::minus_swapped, c.text,
        whole.substr(0, left) + s_.text(c.right) + s_.between(c.left, c.right) + s_.text(c.left) +
            whole.substr(right_end))
        .op = c.op;
  }

  const query_line& s_;
  const catalogue& cat_;
  const reference_pieces& ref_;
  query_edit spare_;  // what add() hands out once kHintEdits are made
};

size_t calls_in(const query_node& n) {
  return 1 + (n.left ? calls_in(*n.left) : 0) + (n.right ? calls_in(*n.right) : 0);
}

bool overlap(const query_edit& a, const query_edit& b) {
  return a.at < b.at + b.size && b.at < a.at + a.size;
}

// The student's line with `edits` made; they do not overlap.
std::string changed_line(const query_line& s, std::vector<const query_edit*> edits) {
  std::sort(edits.begin(), edits.end(),
            [](const query_edit* a, const query_edit* b) { return a->at > b->at; });
  std::string line = s.line;
  for (const query_edit* e : edits) {
    const size_t from = s.begin(e->at);
    line.replace(from, s.end(e->at, e->size) - from, e->with);
  }
  return line;
}

// How far `a` is from `b`: the records only one gives, or kFar for other attributes.
size_t distance(const relation& a, const relation& b, bool names) {
  const result_difference d = differ(a, b, names);
  if (d.schemas_differ) return kFar;
  return d.only_first.size() + d.only_second.size();
}

std::string where_of(const query_edit& e) {
  const std::string at = " at 1:" + std::to_string(e.column);
  switch (e.kind) {
    case edit_kind::set_operator:
    case edit_kind::minus_swapped:
      return "the " + std::string(operator_of(e.op).word) + at;
    case edit_kind::projected_added:
    case edit_kind::projected_dropped:
    case edit_kind::projected_replaced:
      return "the attributes the projection keeps" + at;
    default:
      return "the condition of the selection" + at;
  }
}

std::string_view holds_for(comparison op) {
  switch (op) {
    case comparison::eq:
      return "only for equal values";
    case comparison::neq:
      return "for unequal values";
    case comparison::lt:
      return "for smaller values";
    case comparison::lte:
      return "for smaller or equal values";
    case comparison::gt:
      return "for larger values";
    case comparison::gte:
      return "for larger or equal values";
  }
  return {};
}

std::string what_of(const query_edit& e) {
  switch (e.kind) {
    case edit_kind::comparison_word:
      if ((e.from == comparison::gt && e.to == comparison::gte) ||
          (e.from == comparison::lt && e.to == comparison::lte))
        return "a comparison there should also hold for equal values";
      if ((e.from == comparison::gte && e.to == comparison::gt) ||
          (e.from == comparison::lte && e.to == comparison::lt))
        return "a comparison there should not hold for equal values";
      return "a comparison there should hold " + std::string(holds_for(e.to));
    case edit_kind::connective:
      return e.with == condition_word_of(condition_kind::both)
                 ? "the conditions joined there should all hold, not just one"
                 : "one of the conditions joined there should be enough";
    case edit_kind::negation_added:
      return "the condition there should be negated";
    case edit_kind::negation_removed:
      return "the condition there should not be negated";
    case edit_kind::attribute_replaced:
      return "a comparison there compares the wrong attribute";
    case edit_kind::literal_replaced:
      return "a comparison there compares with the wrong value";
    case edit_kind::condition_added:
      return "the condition there lacks a comparison";
    case edit_kind::condition_dropped:
      return "one of the conditions joined there should go";
    case edit_kind::set_operator:
      return e.op == operator_kind::unionn
                 ? "the records of the second operand should be taken away, not added"
                 : "the records of the second operand should be added, not taken away";
    case edit_kind::minus_swapped:
      return "its two operands should be the other way round";
    case edit_kind::projected_added:
      return "the projection there should keep one more attribute";
    case edit_kind::projected_dropped:
      return "the projection there keeps an attribute too many";
    case edit_kind::projected_replaced:
      return "the projection there keeps a wrong attribute";
  }
  return {};
}

void say(query_hint& h) {
  h.where = "look at ";
  for (size_t i = 0; i < h.edits.size(); ++i) {
    const query_edit& e = h.edits[i];
    h.where += (i > 0 ? ", and at " : "") + where_of(e);
    h.what += (i > 0 ? "; and " : "") + what_of(e);
    h.fix += (i > 0 ? ", and write " : "write ") + e.with + " for " + e.old_text;
  }
}

// One search: the candidates tried, the budget, and the check that makes a hint honest.
class hint_search {
 public:
  hint_search(std::string_view input, std::string_view reference_query,
              const compare_options& options, const compare_outcome& outcome, query_hint& h)
      : reference_query_(reference_query), options_(options), h_(h) {
    line_reader in(input);
    student_ = line_of(in.next());
    rest_ = std::string(in.rest());
    const size_t first_end = input.size() - rest_.size();
    ending_ = std::string(input.substr(student_.line.size(), first_end - student_.line.size()));
    reference_ = line_of(reference_query);
    cat_ = load_catalogue(input);
    size_t records = 1;
    for (const std::unique_ptr<relation>& r : cat_.relations)
      records += r->recs.size();
    allowed_ = std::min(kHintEvaluations, kHintRecordReads / records);
    // Each check reads the whole data again: on large data only a few.
    checks_allowed_ = std::min(kHintVerifications, std::max<size_t>(2, allowed_ / 250));
    reference_result_ = outcome.second.result.get();
    if (outcome.example != nullptr) {
      example_cat_ = load_catalogue(outcome.example->input);
      example_reference_ = evaluate_side(example_cat_, reference_.query.text);
      has_example_ = example_reference_.messages == 0;
    }
  }

  void run() {
    if (student_.query.text.empty() || reference_result_ == nullptr) return;
    const std::unique_ptr<query_node> tree = parse_query(student_.query.text);
    const std::unique_ptr<query_node> reference_tree = parse_query(reference_.query.text);
    if (calls_in(*tree) > kHintCalls || calls_in(*reference_tree) > kHintCalls) return;
    reference_pieces ref;
    collect_reference(cat_, reference_, *reference_tree, ref);
    edit_maker maker(student_, cat_, ref);
    maker.walk(*tree);
    std::vector<query_edit>& edits = maker.edits;
    // The student's own pieces first, then the reference's literals, then its conditions, each
    // group in the order of the tree.
    const auto borrowed = [](const query_edit& e) {
      return !e.from_reference ? 0 : e.kind == edit_kind::literal_replaced ? 1 : 2;
    };
    std::stable_sort(edits.begin(), edits.end(), [&](const query_edit& a, const query_edit& b) {
      return borrowed(a) < borrowed(b);
    });
    seen_.insert(student_.query.text);

    std::vector<std::pair<size_t, size_t>> ranked;  // distance, edit
    for (size_t i = 0; i < edits.size(); ++i) {
      const tried_candidate t = attempt({&edits[i]});
      if (t.hint) return;
      if (t.usable) ranked.emplace_back(t.distance, i);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t m = std::min(ranked.size(), kHintPairEdits);
    // The pairs by the sum of their two ranks, so that the closest edits pair up first; pairs
    // of the student's own pieces before those that borrow from the reference.
    for (const bool borrowing : {false, true}) {
      for (size_t sum = 1; m >= 2 && sum + 2 < 2 * m; ++sum) {
        for (size_t i = sum >= m ? sum - m + 1 : 0; i < sum - i; ++i) {
          const query_edit& a = edits[ranked[i].second];
          const query_edit& b = edits[ranked[sum - i].second];
          if ((a.from_reference || b.from_reference) != borrowing || overlap(a, b)) continue;
          if (h_.evaluations >= allowed_) return;
          if (attempt({&a, &b}).hint) return;
        }
      }
    }
  }

 private:
  struct tried_candidate {
    bool usable = false;  // evaluated without a message
    size_t distance = 0;
    bool hint = false;  // agrees everywhere tried: the hint is made
  };

  tried_candidate attempt(std::vector<const query_edit*> edits) {
    tried_candidate t;
    const std::string line = changed_line(student_, edits);
    std::string query = query_of_line(line).text;
    if (h_.evaluations >= allowed_ || !seen_.insert(query).second) return t;
    ++h_.evaluations;
    const side_result side = evaluate_side(cat_, query);
    if (side.messages > 0) return t;
    t.distance = distance(*side.result, *reference_result_, options_.names);
    if (has_example_) {
      const side_result on_example = evaluate_side(example_cat_, query);
      if (on_example.messages > 0) return t;
      t.distance += distance(*on_example.result, *example_reference_.result, options_.names);
    }
    t.usable = true;
    if (t.distance > 0 || !agrees_everywhere(line)) return t;
    t.hint = true;
    h_.found = true;
    std::sort(edits.begin(), edits.end(),
              [](const query_edit* a, const query_edit* b) { return a->at < b->at; });
    for (const query_edit* e : edits)
      h_.edits.push_back(*e);
    h_.fixed_input = line + ending_ + rest_;
    say(h_);
    return t;
  }

  bool agrees_everywhere(const std::string& line) {
    if (verifications_ >= checks_allowed_) return false;
    ++verifications_;
    compare_options o = options_;
    o.generated = std::max(options_.generated, kHintGenerated);
    const compare_outcome c = compare(line + ending_ + rest_, reference_query_, o);
    return c.same && !c.cannot_compare;
  }

  std::string_view reference_query_;
  const compare_options& options_;
  query_hint& h_;
  query_line student_;
  query_line reference_;
  std::string ending_;
  std::string rest_;
  catalogue cat_;
  const relation* reference_result_ = nullptr;
  catalogue example_cat_;
  side_result example_reference_;
  bool has_example_ = false;
  size_t allowed_ = 0;  // evaluations on the data, see kHintRecordReads
  size_t checks_allowed_ = 0;
  std::set<std::string> seen_;
  size_t verifications_ = 0;
};

}  // namespace

query_hint hint_for(std::string_view input, std::string_view reference_query,
                    const compare_options& options, const compare_outcome& outcome) {
  query_hint h;
  if (outcome.same || outcome.cannot_compare) return h;
  h.searched = true;
  hint_search search(input, reference_query, options, outcome, h);
  search.run();
  return h;
}

std::string format_hint(const query_hint& h, hint_level most) {
  if (!h.searched || most == hint_level::none) return {};
  if (!h.found) return "hint: no small change found\n";
  std::string out = "hint: " + h.where + "\n";
  if (most >= hint_level::what) out += "hint: " + h.what + "\n";
  if (most >= hint_level::fix) out += "hint: " + h.fix + "\n";
  return out;
}

}  // namespace relalg
