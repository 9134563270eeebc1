// Generated databases: a value pool per attribute from the data and the queries' conditions,
// records drawn from it by a fixed sequence, then the data's keys and inclusions kept.
#include "compare_generate.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "numbers.h"
#include "syntax.h"

namespace relalg {

namespace {

// How many of an attribute's values in the data go into its pool, spread over its records.
constexpr size_t kDataValues = 4;

using attribute = std::pair<size_t, size_t>;  // (block, position)

bool is_text_literal(std::string_view t) {
  return t.size() >= 2 && (t.front() == '\'' || t.front() == '"');
}

// The attributes a name in a condition may stand for: the frame's attributes of that name, and
// those a rename of a frame relation gives it.
class names_in_frame {
 public:
  names_in_frame(const search_frame& frame, const catalogue& cat) : cat_(cat) {
    for (const size_t b : frame.blocks) {
      const std::vector<attrib*>& schema = *cat.relations[b]->schema;
      for (size_t i = 0; i < schema.size(); ++i)
        by_name_[schema[i]->name].push_back({b, i});
    }
  }
  void add_rename(const query_node& n) {
    if (!n.left || n.left->what.kind != call_kind::name) return;
    const std::ptrdiff_t b = cat_.find_index(n.left->what.text.text);
    if (b < 0) return;
    // A rename may list more names than the relation has attributes: those name nothing.
    const size_t width = cat_.relations[static_cast<size_t>(b)]->schema->size();
    for (size_t i = 0; i < n.what.names.size() && i < width; ++i)
      by_name_[std::string(n.what.names[i].text)].push_back({static_cast<size_t>(b), i});
  }
  const std::vector<attribute>* find(std::string_view name) const {
    const auto it = by_name_.find(std::string(name));
    return it == by_name_.end() ? nullptr : &it->second;
  }

 private:
  const catalogue& cat_;
  std::map<std::string, std::vector<attribute>> by_name_;
};

struct pool_builder {
  const search_frame& frame;
  const catalogue& cat;
  names_in_frame names;
  std::map<attribute, std::set<std::string>> pools;
  std::vector<std::pair<std::string, std::string>> linked;  // names compared with each other

  bool is_char(attribute a) const { return (*cat.relations[a.first]->schema)[a.second]->is_char; }

  // A literal and its neighbours, for the attributes of its kind named `name` (every attribute
  // of its kind where the name is none of the frame's, as after a rename of a rename).
  void add_literal(std::string_view name, std::string_view literal) {
    const bool text = is_text_literal(literal);
    std::vector<std::string> values;
    if (text) {
      const std::string t(unquote(literal));
      values = {"'" + t + "'", "'" + t + "a'"};
      if (!t.empty()) values.push_back("'" + t.substr(0, t.size() - 1) + "'");
    } else {
      const int64_t v = parse_int(literal);
      for (int64_t d = -1; d <= 1; ++d) {
        if (v + d >= INT32_MIN && v + d <= INT32_MAX) values.push_back(std::to_string(v + d));
      }
    }
    const std::vector<attribute>* named = names.find(name);
    for (auto& [a, pool] : pools) {
      if (is_char(a) != text) continue;
      if (named != nullptr && std::find(named->begin(), named->end(), a) == named->end()) continue;
      pool.insert(values.begin(), values.end());
    }
  }

  void add_condition(std::string_view text) {
    const condition_call c = describe_condition(text);
    switch (c.kind) {
      case condition_kind::both:
      case condition_kind::either:
        add_condition(c.left.text);
        add_condition(c.right.text);
        return;
      case condition_kind::negation:
        add_condition(c.left.text);
        return;
      case condition_kind::comparison:
        break;
      default:
        return;
    }
    const std::string_view l = c.left.text;
    const std::string_view r = c.right.text;
    const bool l_literal = is_plain_number(l) || is_text_literal(l);
    const bool r_literal = is_plain_number(r) || is_text_literal(r);
    if (l_literal && !r_literal) add_literal(r, l);
    if (r_literal && !l_literal) add_literal(l, r);
    if (!l_literal && !r_literal) linked.emplace_back(l, r);
  }

  void walk(const query_node& n) {
    if (n.what.kind == call_kind::operation) {
      if (n.what.op == operator_kind::rename) names.add_rename(n);
      if (n.what.op == operator_kind::select) add_condition(n.what.right.text);
    }
    if (n.left) walk(*n.left);
    if (n.right) walk(*n.right);
  }

  // A few values of each attribute in the data, spread over its records.
  void add_data() {
    for (auto& [a, pool] : pools) {
      const relation& rel = *cat.relations[a.first];
      const size_t n = rel.recs.size();
      size_t i = 0;
      size_t next = 0;
      for (const record& rec : rel.recs) {
        if (i++ != next) continue;
        next += std::max<size_t>(1, n / kDataValues);
        if (a.second < rec.size()) {
          const _type& v = *rec[a.second];
          pool.insert(v.kind == kIntKind ? std::to_string(as_int(v).value)
                                         : "'" + as_str(v).value + "'");
        }
      }
    }
  }

  // Attributes compared with each other lend each other their values, so that a join meets
  // both equal and unequal values.
  void link() {
    std::map<attribute, std::set<std::string>> lent;
    for (const auto& [x, y] : linked) {
      const std::vector<attribute>* xs = names.find(x);
      const std::vector<attribute>* ys = names.find(y);
      if (xs == nullptr || ys == nullptr) continue;
      for (const attribute& a : *xs) {
        for (const attribute& b : *ys) {
          if (is_char(a) != is_char(b)) continue;
          lent[a].insert(pools[b].begin(), pools[b].end());
          lent[b].insert(pools[a].begin(), pools[a].end());
        }
      }
    }
    for (auto& [a, values] : lent)
      pools[a].insert(values.begin(), values.end());
  }
};

}  // namespace

database_maker::database_maker(const search_frame& frame, const catalogue& cat,
                               const data_rules& rules)
    : cat_(cat), rules_(rules) {
  pool_builder p{frame, cat, names_in_frame(frame, cat), {}, {}};
  for (const size_t b : frame.blocks) {
    for (size_t i = 0; i < cat.relations[b]->schema->size(); ++i)
      p.pools[{b, i}];
  }
  for (const std::string* q : {&frame.first_query, &frame.second_query})
    p.walk(*parse_query(*q));
  p.add_data();
  p.link();
  for (auto& [a, pool] : p.pools) {
    // An attribute of an empty relation that no condition names still needs a value.
    if (pool.empty()) pool.insert(p.is_char(a) ? "'a'" : "0");
    pools_[a].assign(pool.begin(), pool.end());
  }
  // Each block after the blocks its inclusions point to; a cycle is broken in frame order.
  std::vector<size_t> left = frame.blocks;
  while (!left.empty()) {
    bool placed = false;
    for (auto it = left.begin(); it != left.end(); ++it) {
      const bool ready =
          std::all_of(rules.inclusions.begin(), rules.inclusions.end(), [&](const inclusion& inc) {
            return inc.from != *it || inc.to == *it ||
                   std::find(left.begin(), left.end(), inc.to) == left.end();
          });
      if (!ready) continue;
      order_.push_back(*it);
      left.erase(it);
      placed = true;
      break;
    }
    if (!placed) {
      order_.push_back(left.front());
      left.erase(left.begin());
    }
  }
}

size_t database_maker::below(size_t n) {
  state_ += 0x9e3779b97f4a7c15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return static_cast<size_t>(z % n);
}

std::vector<candidate> database_maker::records_of(size_t block,
                                                  const std::vector<candidate>& made) {
  const size_t width = cat_.relations[block]->schema->size();
  std::vector<candidate> out;
  const size_t n = below(kGeneratedRecords + 1);
  for (size_t k = 0; k < n && width > 0; ++k) {
    candidate c;
    c.block = block;
    for (size_t i = 0; i < width; ++i) {
      const std::vector<std::string>& pool = pools_[{block, i}];
      c.fields.push_back(pool[below(pool.size())]);
    }
    // Values an inclusion asks for come from a record already made in its target.
    bool fits = true;
    for (const inclusion& inc : rules_.inclusions) {
      if (inc.from != block || inc.to == block) continue;
      std::vector<const candidate*> targets;
      for (const candidate& t : made) {
        if (t.block == inc.to) targets.push_back(&t);
      }
      if (targets.empty()) {
        fits = false;
        break;
      }
      const candidate& t = *targets[below(targets.size())];
      for (size_t j = 0; j < inc.from_at.size(); ++j)
        c.fields[inc.from_at[j]] = t.fields[inc.to_at[j]];
    }
    // A key's value is not repeated.
    for (const key_attribute& key : rules_.keys) {
      if (key.block != block) continue;
      for (const candidate& o : out)
        fits = fits && o.fields[key.at] != c.fields[key.at];
    }
    if (!fits) continue;
    for (size_t i = 0; i < width; ++i) {
      if (i > 0) c.line += ',';
      c.line += c.fields[i];
    }
    if (std::none_of(out.begin(), out.end(), [&](const candidate& o) { return o.line == c.line; }))
      out.push_back(std::move(c));
  }
  return out;
}

std::vector<candidate> database_maker::next() {
  if (first_) {
    first_ = false;
    return {};
  }
  std::vector<candidate> made;
  for (const size_t b : order_) {
    std::vector<candidate> records = records_of(b, made);
    made.insert(made.end(), std::make_move_iterator(records.begin()),
                std::make_move_iterator(records.end()));
  }
  // Two inclusions into one attribute can ask for two values: what still dangles goes, and what
  // needed it, until every inclusion holds.
  for (bool dropped = true; dropped;) {
    const std::vector<std::vector<size_t>> needs = needed_records(rules_, made);
    std::vector<bool> keep(made.size(), true);
    dropped = false;
    for (const inclusion& inc : rules_.inclusions) {
      for (size_t i = 0; i < made.size(); ++i) {
        if (made[i].block != inc.from || inc.from == inc.to) continue;
        const bool has = std::any_of(needs[i].begin(), needs[i].end(),
                                     [&](size_t j) { return made[j].block == inc.to; });
        if (!has) keep[i] = false;
      }
    }
    std::vector<candidate> kept;
    for (size_t i = 0; i < made.size(); ++i) {
      if (keep[i]) {
        kept.push_back(std::move(made[i]));
      } else {
        dropped = true;
      }
    }
    made = std::move(kept);
  }
  std::stable_sort(made.begin(), made.end(),
                   [](const candidate& a, const candidate& b) { return a.block < b.block; });
  return made;
}

}  // namespace relalg
