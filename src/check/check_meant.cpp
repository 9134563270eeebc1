#include "check_meant.h"

#include <algorithm>
#include <utility>

#include "finding.h"

namespace relalg {

namespace {

// Above this length a query is not searched for the place of a missing or extra parenthesis:
// each place tried reads the whole query again.
constexpr size_t kLongestRepaired = 4096;
// Moving a ')' tries every pair of places: the search stops at a shorter query.
constexpr size_t kLongestMoved = 512;

// What an item is, by where it stands: a query, a condition, a name or literal (an attribute
// name of project, a comparison operand), or something else (rename's new name, what an
// unknown word takes).
enum class role : uint8_t { query, condition, leaf, other };

// What the walk below makes of an operand of each role.
role walk_role(operand_role r) {
  switch (r) {
    case operand_role::query:
      return role::query;
    case operand_role::condition:
      return role::condition;
    case operand_role::value:
    case operand_role::attribute_name:
      return role::leaf;
    case operand_role::new_name:
      break;
  }
  return role::other;
}

bool same_piece(const piece& p, size_t from, size_t to) {
  if (from == to) return p.text.empty();
  return p.at == from && p.text.size() == to - from;
}

// Offsets of `t` outside text literals where `take(c)` holds for the byte there; the end of `t`
// counts as a ','.
template <typename Take>
std::vector<size_t> places(std::string_view t, bool quotes, Take&& take) {
  std::vector<size_t> out;
  bool inside = false;
  for (size_t i = 0; i <= t.size(); ++i) {
    const char c = i < t.size() ? t[i] : ',';
    if (quotes && c == '\'') inside = !inside;
    if (!inside && take(c)) out.push_back(i);
  }
  return out;
}

// Writes the reading of a condition, as relalg takes it apart.
void read_condition(std::string_view text, int depth, std::string& out) {
  if (depth > kMaxConditionDepth) {
    out += "D";
    return;
  }
  const condition_call d = describe_condition(text);
  out += "C" + std::to_string(static_cast<int>(d.kind)) + std::to_string(static_cast<int>(d.op));
  switch (d.kind) {
    case condition_kind::comparison:
      // Which operand names an attribute, and so how the other is read (a number, or a text
      // without its first and last characters), depends on the schema: an operand's reading is
      // its whole text. ("015" and "15" read alike as numbers, but not as texts.)
      for (const piece* p : {&d.left, &d.right}) {
        out += "@" + std::string(p->text);
        out += '\0';
      }
      return;
    case condition_kind::both:
    case condition_kind::either:
      read_condition(d.left.text, depth + 1, out);
      read_condition(d.right.text, depth + 1, out);
      return;
    case condition_kind::negation:
      read_condition(d.left.text, depth + 1, out);
      return;
    case condition_kind::unknown:
      return;
  }
}

void read_query(const query_node& n, std::string& out) {
  const call& c = n.what;
  out += "Q" + std::to_string(static_cast<int>(c.kind));
  if (c.kind == call_kind::name) out += std::string(c.text.text) + '\0';
  if (c.kind != call_kind::operation) return;
  out += std::to_string(static_cast<int>(c.op));
  read_query(*n.left, out);
  if (n.right) read_query(*n.right, out);
  switch (operator_of(c.op).second) {
    case second_operand::condition:
      read_condition(c.right.text, 1, out);
      break;
    case second_operand::new_name:
      out += std::string(c.new_name.text) + '\0';
      [[fallthrough]];
    case second_operand::attribute_names:
      for (const piece& p : c.names)
        out += std::string(p.text) + '\0';
      break;
    case second_operand::relation:
      break;
  }
}

}  // namespace

std::vector<std::string_view> condition_words() {
  std::vector<std::string_view> words;
  for (const condition_word& w : kConditionWords)
    words.push_back(w.word);
  return words;
}

std::vector<std::string_view> operator_words() {
  return {kOperatorWords.begin(), kOperatorWords.end()};
}

meant read_meant(std::string_view t, bool quotes) {
  meant m;
  m.items.emplace_back();
  std::vector<size_t> open;  // the calls whose ')' is still to come
  size_t cur = 0;
  const auto start_item = [&](size_t parent, size_t from) {
    item next;
    next.from = next.to = from;
    m.items.push_back(std::move(next));
    m.items[parent].args.push_back(m.items.size() - 1);
    cur = m.items.size() - 1;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (m.items[cur].close != kNoOffset && c != ',' && c != ')') return m;
    if (c == '\'' && quotes) {
      const size_t close = t.find('\'', i + 1);
      if (close == std::string_view::npos) return m;
      i = close;
    } else if (c == '(') {
      m.items[cur].open = i;
      open.push_back(cur);
      start_item(cur, i + 1);
    } else if (c == ',') {
      if (open.empty()) return m;
      m.items[cur].to = i;
      start_item(open.back(), i + 1);
    } else if (c == ')') {
      if (open.empty()) return m;
      m.items[cur].to = i;
      cur = open.back();
      open.pop_back();
      m.items[cur].close = i;
    }
  }
  if (!open.empty()) return m;
  m.items[0].to = t.size();
  m.ok = true;
  return m;
}

bool quotes_pair(std::string_view t) {
  return std::count(t.begin(), t.end(), '\'') % 2 == 0;
}

std::vector<call_at> calls_of(const meant& m, std::string_view t, size_t* misfits) {
  std::vector<call_at> out;
  // The items still to visit, depth first: an item, the role its place gives it, its depth.
  struct pending_item {
    size_t index;
    role r;
    int depth;
  };
  std::vector<pending_item> stack{{0, role::query, 1}};
  while (!stack.empty()) {
    const pending_item d = stack.back();
    stack.pop_back();
    const item& it = m.items[d.index];
    if (misfits != nullptr && ((d.r == role::leaf && it.open != kNoOffset) ||
                               (d.r == role::condition && it.open == kNoOffset))) {
      ++*misfits;
    }
    if (it.open == kNoOffset || d.depth > kMaxQueryDepth + kMaxConditionDepth) continue;
    const std::string_view word = t.substr(it.from, it.open - it.from);
    call_at c;
    c.index = d.index;
    c.depth = d.depth;
    role first = role::other, rest = role::other;
    if (d.r == role::query) {
      const operator_word* o = find_operator(word);
      if (o == nullptr) {
        c.meant = meant_operator(word);
        o = find_operator(c.meant);
      }
      if (o == nullptr) {
        if (misfits != nullptr) ++*misfits;  // a call of no operator: something else was meant
        continue;
      }
      c.op = o->op;
      const operand_count n = operands_of(*o);
      c.least = n.least;
      c.most = n.most == kAnyNumber ? kNoOffset : n.most;
      first = walk_role(role_of_operand(*o, 0));
      rest = walk_role(role_of_operand(*o, 1));
    } else if (d.r == role::condition) {
      const condition_word* w = find_condition_word(word);
      if (w == nullptr) {
        c.meant = meant_condition_word(word);
        w = find_condition_word(c.meant);
      }
      if (w == nullptr) {
        if (misfits != nullptr) ++*misfits;
        continue;
      }
      c.is_condition = true;
      c.kind = w->kind;
      c.least = operands_of(*w).least;
      c.most = operands_of(*w).most;
      first = rest = walk_role(role_of_operand(*w, 0));
    } else {
      continue;
    }
    out.push_back(std::move(c));
    for (size_t k = it.args.size(); k-- > 0;)
      stack.push_back({it.args[k], k == 0 ? first : rest, d.depth + 1});
  }
  return out;
}

size_t violations(const meant& m, const std::vector<call_at>& calls) {
  size_t n = 0;
  for (const call_at& c : calls) {
    const size_t k = m.items[c.index].args.size();
    if (k < c.least) n += c.least - k;
    if (k > c.most) n += k - c.most;
  }
  return n;
}

bool cut_as_meant(const meant& m, std::string_view t, const call_at& c) {
  const item& it = m.items[c.index];
  std::string_view text = t.substr(it.from, it.to - it.from);
  size_t at = it.from;
  // A word to be fixed is read as the fix writes it; the offsets after it stay those of `t`
  // (unsigned arithmetic wraps and unwraps).
  std::string fixed;
  if (!c.meant.empty()) {
    fixed = c.meant + std::string(text.substr(it.open - it.from));
    at = it.from + (it.open - it.from) - c.meant.size();
    text = fixed;
  }
  const auto arg = [&](size_t k) -> const item& { return m.items[it.args[k]]; };
  const auto same = [&](const piece& p, const item& a) { return same_piece(p, a.from, a.to); };
  if (c.is_condition) {
    const condition_call d = describe_condition(text, at);
    if (c.kind == condition_kind::negation) return same(d.left, arg(0));
    return d.has_comma && same(d.left, arg(0)) && same(d.right, arg(1));
  }
  const call d = describe_call(text, at);
  if (d.kind != call_kind::operation || !same(d.left, arg(0))) return false;
  switch (operator_of(c.op).second) {
    case second_operand::condition:
    case second_operand::relation:
      return d.has_comma && same(d.right, arg(1));
    case second_operand::attribute_names:
      if (d.names.size() != it.args.size() - 1) return false;
      for (size_t k = 0; k < d.names.size(); ++k) {
        if (!same(d.names[k], arg(k + 1))) return false;
      }
      return true;
    case second_operand::new_name: {
      const item& n = arg(1);
      if (n.open == kNoOffset) return same(d.new_name, n) && d.names.empty();
      if (!same_piece(d.new_name, n.from, n.open) || d.names.size() != n.args.size()) return false;
      for (size_t k = 0; k < d.names.size(); ++k) {
        if (!same(d.names[k], m.items[n.args[k]])) return false;
      }
      return true;
    }
  }
  return true;
}

size_t cutting_in_literal(std::string_view t, size_t from, size_t to, bool quotes) {
  if (!quotes) return kNoOffset;
  bool inside = false;
  for (size_t i = from; i < to; ++i) {
    const char c = t[i];
    if (c == '\'') {
      inside = !inside;
    } else if (inside && (c == ',' || c == '(' || c == ')')) {
      return i;
    }
  }
  return kNoOffset;
}

std::string_view word_of(const meant& m, std::string_view t, size_t index) {
  const item& it = m.items[index];
  return t.substr(it.from, it.open - it.from);
}

std::string_view text_of(std::string_view t, const item& it) {
  return t.substr(it.from, it.to - it.from);
}

std::string repaired(std::string_view t, const repair& r) {
  std::string s(t);
  if (r.removed != kNoOffset) s.erase(r.removed, 1);
  if (r.put != kNoOffset) s.insert(r.put, 1, ')');
  return s;
}

std::optional<repair> best_repair(std::string_view t, bool remove, bool put, bool quotes,
                                  size_t most_off) {
  const size_t longest = remove && put ? kLongestMoved : kLongestRepaired;
  if (t.size() > longest) return std::nullopt;
  std::optional<repair> best;
  size_t best_off = most_off;
  std::string best_text;
  bool tie = false;
  const auto is_close = [](char c) { return c == ')'; };
  const auto is_end = [](char c) { return c == ',' || c == ')'; };
  const auto try_one = [&](const repair& r) {
    std::string s = repaired(t, r);
    if (s == t || s.empty()) return;
    const meant m = read_meant(s, quotes);
    if (!m.ok) return;
    size_t misfits = 0;
    const size_t off = violations(m, calls_of(m, s, &misfits)) + misfits;
    if (best && s == best_text) {
      // The same text: a ')' taken out of a run of them is the last one; one moved, the one
      // moved the least.
      const auto distance = [](const repair& x) {
        return x.put > x.removed ? x.put - x.removed : x.removed - x.put;
      };
      if (!put || distance(r) < distance(*best)) best = r;
    } else if (off < best_off || (!best && off == best_off)) {
      best = r;
      best_off = off;
      best_text = std::move(s);
      tie = false;
    } else if (best && off == best_off) {
      tie = true;
    }
  };
  const std::vector<size_t> removals =
      remove ? places(t, quotes, is_close) : std::vector<size_t>{kNoOffset};
  const auto high = [&](size_t i) {
    return i < t.size() && static_cast<unsigned char>(t[i]) >= 0x80;
  };
  for (const size_t r : removals) {
    // Taking a ')' out from between two bytes of a character would make another character.
    if (r != kNoOffset && r > 0 && high(r - 1) && high(r + 1)) continue;
    if (!put) {
      try_one({r, kNoOffset});
      continue;
    }
    const std::string shorter = repaired(t, {r, kNoOffset});
    for (const size_t p : places(shorter, quotes, is_end))
      try_one({r, p});
  }
  if (tie) return std::nullopt;
  return best;
}

paren_count count_parentheses(std::string_view t, bool quotes) {
  paren_count p;
  std::vector<size_t> open;
  bool inside = false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (quotes && t[i] == '\'') inside = !inside;
    if (inside) continue;
    if (t[i] == '(') open.push_back(i);
    if (t[i] != ')') continue;
    if (open.empty()) {
      if (p.unmatched_close == kNoOffset) p.unmatched_close = i;
      ++p.extra;
    } else {
      open.pop_back();
    }
  }
  p.missing = open.size();
  if (!open.empty()) p.unclosed_open = open.back();
  return p;
}

std::string meant_operator(std::string_view word) {
  return same_but_case(word, operator_words());
}

std::string meant_condition_word(std::string_view word) {
  std::string meant = same_but_case(word, condition_words());
  for (const comparison_alias& a : kComparisonAliases) {
    if (meant.empty() && (word == a.word || !same_but_case(word, {a.word}).empty())) {
      meant = std::string(condition_word_of(condition_kind::comparison, a.op));
    }
  }
  return meant;
}

std::string reading_of(std::string_view query) {
  std::string out;
  read_query(*parse_query(query), out);
  return out;
}

}  // namespace relalg
