#include "condition.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "diagnostics.h"
#include "messages.h"
#include "numbers.h"
#include "syntax.h"

namespace relalg {

namespace {

// The record's value at an attribute operand's position, if the record has one of that kind.
const _type* value_at(const record& rec, std::ptrdiff_t index, int32_t kind) {
  const auto i = static_cast<size_t>(index);
  if (i >= rec.size() || rec[i]->kind != kind) return nullptr;
  return rec[i];
}

}  // namespace

// One part of a condition. Leaves answer at once (after their message, if any); inner nodes
// ask their children in the order and as often as suits() would walk the text.
struct compiled_condition::node {
  enum class kind {
    always,       // holds, silently: no operand names an attribute
    message,      // writes `text` and holds: an unknown word, a type mismatch, too deep
    negation,     // NOT(a)
    both,         // AND(a,b)
    either,       // OR(a,b)
    both_once,    // AND(a): a evaluated once, its messages written as if twice
    either_once,  // OR(a)
    compare,      // a comparison of attribute and literal, or of two attributes
    all_of,       // AND(a,AND(b,c)) and the like: every part, in order, until one fails
    any_of,       // OR(a,OR(b,c)) and the like: every part, in order, until one holds
    one_of,       // EQ(x,1) or EQ(x,2) or ...: the value is one of `numbers` or `texts`
    none_of,      // NEQ(x,1) and NEQ(x,2) and ...: the value is none of them
  };
  kind what = kind::always;
  std::string text;
  std::unique_ptr<node> a, b;
  std::vector<std::unique_ptr<node>> parts;  // all_of, any_of

  // For compare: positions (-1 for a literal), the kind both sides are read as, the literals.
  comparison op = comparison::eq;
  std::ptrdiff_t li = -1, ri = -1;
  bool is_char = false;
  int32_t lnum = 0, rnum = 0;
  std::string ltext, rtext;

  // For one_of and none_of: the literals, sorted, of the kind `is_char` says, read at `li`.
  std::vector<int32_t> numbers;
  std::vector<std::string> texts;

  bool holds(const record& rec, diagnostics& d) const;
  bool is_one_of(const _type& v) const;
};

namespace {

using node = compiled_condition::node;

std::unique_ptr<node> leaf(node::kind what, std::string text = {}) {
  auto n = std::make_unique<node>();
  n->what = what;
  n->text = std::move(text);
  return n;
}

std::unique_ptr<node> compile(std::string_view condition, const std::vector<attrib*>& schema,
                              int depth) {
  if (depth > kMaxConditionDepth)
    return leaf(node::kind::message, std::string(messages::kConditionTooDeep));
  const condition_call c = describe_condition(condition);
  switch (c.kind) {
    case condition_kind::negation: {
      auto n = leaf(node::kind::negation);
      n->a = compile(c.left.text, schema, depth + 1);
      return n;
    }
    case condition_kind::both:
    case condition_kind::either: {
      const bool is_and = c.kind == condition_kind::both;
      if (!c.has_comma) {
        auto n = leaf(is_and ? node::kind::both_once : node::kind::either_once);
        n->a = compile(c.left.text, schema, depth + 1);
        return n;
      }
      auto n = leaf(is_and ? node::kind::both : node::kind::either);
      n->a = compile(c.left.text, schema, depth + 1);
      n->b = compile(c.right.text, schema, depth + 1);
      return n;
    }
    case condition_kind::unknown:
      return leaf(node::kind::message, std::string(messages::kWrongExpr));
    case condition_kind::comparison:
      break;
  }
  const auto name_at = [&](size_t i) -> const std::string& { return schema[i]->name; };
  const std::ptrdiff_t li = compared_attribute(schema.size(), name_at, c.left.text);
  const std::ptrdiff_t ri = compared_attribute(schema.size(), name_at, c.right.text);
  if (li < 0 && ri < 0) return leaf(node::kind::always);
  if (li >= 0 && ri >= 0 && schema[li]->is_char != schema[ri]->is_char) {
    return leaf(node::kind::message,
                messages::type_mismatch(static_cast<size_t>(li), static_cast<size_t>(ri)));
  }
  auto n = leaf(node::kind::compare);
  n->op = c.op;
  n->li = li;
  n->ri = ri;
  n->is_char = li >= 0 ? schema[li]->is_char : schema[ri]->is_char;
  if (n->is_char) {
    n->ltext = std::string(unquote(c.left.text));
    n->rtext = std::string(unquote(c.right.text));
  } else {
    n->lnum = parse_int(c.left.text);
    n->rnum = parse_int(c.right.text);
  }
  return n;
}

// True for a comparison of one attribute with one literal by `op`: it writes nothing, and any
// number of them on one attribute can be asked at once.
bool is_literal_test(const node& n, comparison op) {
  return n.what == node::kind::compare && n.op == op && (n.li >= 0) != (n.ri >= 0);
}

// For a literal test: the position of its attribute, whichever side names it.
std::ptrdiff_t tested_position(const node& t) {
  return t.li >= 0 ? t.li : t.ri;
}

// True for a literal test by `op`, or for tests already merged into a node of kind `what`: any
// side-by-side run of them on one attribute can be merged into one such node.
bool is_mergeable(const node& n, comparison op, node::kind what) {
  return is_literal_test(n, op) || n.what == what;
}

// Merges a run of literal tests by `op` on one attribute, and of nodes that merged such tests,
// parts[from, to), into one node of kind `what`.
std::unique_ptr<node> merge_tests(std::vector<std::unique_ptr<node>>& parts, size_t from, size_t to,
                                  node::kind what) {
  auto n = leaf(what);
  n->li = tested_position(*parts[from]);
  n->is_char = parts[from]->is_char;
  for (size_t i = from; i < to; ++i) {
    const node& t = *parts[i];
    if (t.what == what) {
      n->numbers.insert(n->numbers.end(), t.numbers.begin(), t.numbers.end());
      n->texts.insert(n->texts.end(), t.texts.begin(), t.texts.end());
    } else if (n->is_char) {
      n->texts.push_back(t.li >= 0 ? t.rtext : t.ltext);
    } else {
      n->numbers.push_back(t.li >= 0 ? t.rnum : t.lnum);
    }
  }
  std::sort(n->numbers.begin(), n->numbers.end());
  std::sort(n->texts.begin(), n->texts.end());
  return n;
}

// Reshapes a compiled condition into one that answers alike, with the same messages at the same
// points, in fewer steps: chains of AND (or OR) become one list of parts, asked in the same
// order, and within such a list each run of side-by-side equality tests (inequality tests for
// AND) of one attribute against literals becomes one lookup. Such tests write nothing, so
// asking them at once changes no message.
void simplify(node& n) {
  if (n.a) simplify(*n.a);
  if (n.b) simplify(*n.b);
  if (n.what != node::kind::both && n.what != node::kind::either) return;
  const bool is_and = n.what == node::kind::both;
  const node::kind list = is_and ? node::kind::all_of : node::kind::any_of;
  std::vector<std::unique_ptr<node>> parts;
  for (std::unique_ptr<node>* child : {&n.a, &n.b}) {
    if ((*child)->what == list) {
      for (auto& p : (*child)->parts)
        parts.push_back(std::move(p));
    } else {
      parts.push_back(std::move(*child));
    }
  }
  const comparison op = is_and ? comparison::neq : comparison::eq;
  const node::kind lookup = is_and ? node::kind::none_of : node::kind::one_of;
  std::vector<std::unique_ptr<node>> merged;
  for (size_t i = 0; i < parts.size();) {
    size_t j = i;
    if (is_mergeable(*parts[i], op, lookup)) {
      while (j < parts.size() && is_mergeable(*parts[j], op, lookup) &&
             tested_position(*parts[j]) == tested_position(*parts[i]) &&
             parts[j]->is_char == parts[i]->is_char) {
        ++j;
      }
    }
    if (j - i >= 2) {
      merged.push_back(merge_tests(parts, i, j, lookup));
      i = j;
    } else {
      merged.push_back(std::move(parts[i++]));
    }
  }
  if (merged.size() == 1) {
    // A list of one part answers as that part does: asked record after record, the step saved
    // counts.
    node only = std::move(*merged[0]);
    n = std::move(only);
    return;
  }
  n.what = list;
  n.parts = std::move(merged);
}

}  // namespace

bool compiled_condition::node::holds(const record& rec, diagnostics& d) const {
  switch (what) {
    case kind::always:
      return true;
    case kind::message:
      d.write(text);
      return true;
    case kind::negation:
      return !a->holds(rec, d);
    case kind::both:
      return a->holds(rec, d) && b->holds(rec, d);
    case kind::either:
      return a->holds(rec, d) || b->holds(rec, d);
    case kind::both_once:
    case kind::either_once: {
      // Both parts are the same condition; the second is asked unless the first decides.
      const bool is_and = what == kind::both_once;
      return once_for_both(
          d, [&] { return a->holds(rec, d); },
          [is_and](bool outcome) { return outcome == is_and; });
    }
    case kind::all_of:
      for (const auto& p : parts) {
        if (!p->holds(rec, d)) return false;
      }
      return true;
    case kind::any_of:
      for (const auto& p : parts) {
        if (p->holds(rec, d)) return true;
      }
      return false;
    case kind::one_of:
    case kind::none_of: {
      // Like each test it stands for: a value the record lacks, or holds as the other kind,
      // passes every test.
      const _type* v = value_at(rec, li, is_char ? kStrKind : kIntKind);
      if (v == nullptr) return true;
      return is_one_of(*v) == (what == kind::one_of);
    }
    case kind::compare:
      break;
  }
  const int32_t want = is_char ? kStrKind : kIntKind;
  const _type* lv = li >= 0 ? value_at(rec, li, want) : nullptr;
  const _type* rv = ri >= 0 ? value_at(rec, ri, want) : nullptr;
  // An attribute whose value the record lacks, or holds as the other kind: holds silently.
  if ((li >= 0 && lv == nullptr) || (ri >= 0 && rv == nullptr)) return true;
  int c;
  if (is_char) {
    const std::string_view x = lv ? std::string_view(as_str(*lv).value) : ltext;
    const std::string_view y = rv ? std::string_view(as_str(*rv).value) : rtext;
    const int d = x.compare(y);
    c = d < 0 ? -1 : (d > 0 ? 1 : 0);
  } else {
    const int32_t x = lv ? as_int(*lv).value : lnum;
    const int32_t y = rv ? as_int(*rv).value : rnum;
    c = x < y ? -1 : (x > y ? 1 : 0);
  }
  return relalg::holds(op, c);
}

bool compiled_condition::node::is_one_of(const _type& v) const {
  if (is_char) {
    const std::string& t = as_str(v).value;
    return std::binary_search(texts.begin(), texts.end(), t);
  }
  const int32_t x = as_int(v).value;
  // A few numbers are all looked at, without a branch on each: a binary search guesses wrong
  // at nearly every step, and this runs once per record.
  constexpr size_t kScanned = 64;
  if (numbers.size() <= kScanned) {
    bool found = false;
    for (const int32_t n : numbers)
      found |= n == x;
    return found;
  }
  return std::binary_search(numbers.begin(), numbers.end(), x);
}

compiled_condition::compiled_condition(std::string_view condition,
                                       const std::vector<attrib*>& schema, diagnostics& d)
    : root_(compile(condition, schema, 1)), diags_(d) {
  simplify(*root_);
}

compiled_condition::~compiled_condition() = default;

bool compiled_condition::holds(const record& rec) const {
  return root_->holds(rec, diags_);
}

bool suits(const record& rec, std::string_view condition, const std::vector<attrib*>* schema,
           diagnostics& d) {
  return compiled_condition(condition, *schema, d).holds(rec);
}

}  // namespace relalg
