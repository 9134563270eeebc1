#include "operations.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <string_view>

#include "condition.h"

namespace relalg {

namespace {

// One picked record of a projection: a run of borrowed values in a shared array.
struct pick {
  size_t start;
  size_t length;
};

size_t value_hash(const _type& v) {
  if (v.kind == kIntKind) return std::hash<int32_t>()(as_int(v).value);
  return std::hash<std::string_view>()(as_str(v).value) ^ 0x9e3779b97f4a7c15u;
}

// The distinct picks of a projection: an open-addressing hash set of pick numbers, kept at most
// half full, so that a lookup mostly touches one slot of one flat array.
class pick_set {
 public:
  pick_set(const std::vector<_type*>& values, const std::vector<pick>& picks)
      : values_(values), picks_(picks), slots_(64) {}

  void insert(size_t i) {
    const size_t h = hash(i);
    for (size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      slot& s = slots_[at];
      if (s.pick_plus_one == 0) {
        s = {h, i + 1};
        distinct_.push_back(i);
        if (2 * distinct_.size() > slots_.size()) grow();
        return;
      }
      if (s.hash == h && compare_records(span(s.pick_plus_one - 1), span(i)) == 0) return;
    }
  }

  // The pick numbers held, one per distinct record, in the order of their first insertion.
  std::vector<size_t>& distinct() { return distinct_; }

  std::span<_type* const> span(size_t i) const {
    return {values_.data() + picks_[i].start, picks_[i].length};
  }

 private:
  struct slot {
    size_t hash = 0;
    size_t pick_plus_one = 0;  // 0 marks an empty slot
  };

  // The slot is picked by the low bits, and integers hash to themselves: mix every bit into
  // them, or numbers that differ only in high bits would pile up in one run of slots.
  size_t hash(size_t i) const {
    uint64_t h = picks_[i].length;
    for (_type* v : span(i))
      h = h * 31 + value_hash(*v);
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<size_t>(h ^ (h >> 31));
  }

  void grow() {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const slot& s : old) {
      if (s.pick_plus_one == 0) continue;
      size_t at = s.hash & (slots_.size() - 1);
      while (slots_[at].pick_plus_one != 0)
        at = (at + 1) & (slots_.size() - 1);
      slots_[at] = s;
    }
  }

  const std::vector<_type*>& values_;
  const std::vector<pick>& picks_;
  std::vector<slot> slots_;  // a power of two long
  std::vector<size_t> distinct_;
};

// A relation with a's name and a copy of a's schema, but no records.
std::unique_ptr<relation> empty_like(const relation* a) {
  auto res = std::make_unique<relation>();
  res->rname = a->rname;
  res->schema->reserve(a->schema->size());
  for (const attrib* e : *a->schema)
    res->add_attrib(*e);
  return res;
}

}  // namespace

std::unique_ptr<relation> rename(const relation* a, std::string_view new_name,
                                 const std::vector<std::string>& names) {
  return rename(std::make_unique<relation>(*a), new_name, names);
}

std::unique_ptr<relation> rename(std::unique_ptr<relation> a, std::string_view new_name,
                                 const std::vector<std::string>& names) {
  a->name(std::string(new_name));
  std::vector<attrib*>& schema = *a->schemaa();
  for (size_t i = 0; i < schema.size() && i < names.size(); ++i)
    schema[i]->name = names[i];
  return a;
}

std::unique_ptr<relation> project(const relation* a, const std::vector<std::string>& names) {
  auto res = std::make_unique<relation>();
  res->rname = "projection of " + a->rname;
  std::vector<size_t> positions;
  for (const std::string& n : names) {
    for (size_t i = 0; i < a->schema->size(); ++i) {
      if ((*a->schema)[i]->name == n) {
        positions.push_back(i);
        res->add_attrib(*(*a->schema)[i]);
        break;
      }
    }
  }
  // The picked records come in the operand's order, which is not their own, and many may be
  // equal. Gather them side by side (borrowing the operand's values), keep one of each through a
  // hash set, sort those once, and insert them in record order.
  std::vector<_type*> values;
  std::vector<pick> picks;
  for (const record& rec : a->recs) {
    const size_t start = values.size();
    for (size_t pos : positions) {
      // A record shorter than its schema (only a union of unequal operands makes one) simply
      // has nothing to give at that position.
      if (pos < rec.size()) values.push_back(rec[pos]);
    }
    picks.push_back({start, values.size() - start});
  }
  pick_set distinct(values, picks);
  for (size_t i = 0; i < picks.size(); ++i)
    distinct.insert(i);
  std::vector<size_t>& order = distinct.distinct();
  std::sort(order.begin(), order.end(), [&distinct](size_t x, size_t y) {
    return compare_records(distinct.span(x), distinct.span(y)) < 0;
  });
  record picked;
  for (size_t i : order) {
    const std::span<_type* const> v = distinct.span(i);
    picked.assign(v.begin(), v.end());
    res->append_copy(picked);
  }
  return res;
}

std::unique_ptr<relation> select(const relation* a, std::string_view condition) {
  auto res = empty_like(a);
  const compiled_condition holds(condition, *a->schema);
  for (const record& rec : a->recs) {
    if (holds.holds(rec)) res->append_copy(rec);
  }
  return res;
}

std::unique_ptr<relation> select(std::unique_ptr<relation> a, std::string_view condition) {
  // The condition still sees every record once, in record order, so its messages come out
  // alike.
  const compiled_condition holds(condition, *a->schema);
  for (auto it = a->recs.begin(); it != a->recs.end();) {
    it = holds.holds(*it) ? std::next(it) : a->erase_rec(it);
  }
  return a;
}

std::unique_ptr<relation> unionn(std::unique_ptr<relation> a, const relation* b) {
  // b's records ascend, so the place of each in a only moves forward.
  auto next = a->recs.begin();
  for (const record& rec : b->recs) {
    while (next != a->recs.end() && *next < rec)
      ++next;
    if (next != a->recs.end() && !(rec < *next)) continue;
    a->insert_copy_before(next, rec);
  }
  return a;
}

std::unique_ptr<relation> minuss(std::unique_ptr<relation> a, const relation* b) {
  auto y = b->recs.begin();
  for (auto it = a->recs.begin(); it != a->recs.end();) {
    while (y != b->recs.end() && *y < *it)
      ++y;
    it = y != b->recs.end() && !(*it < *y) ? a->erase_rec(it) : std::next(it);
  }
  return a;
}

std::unique_ptr<relation> unionn(const relation* a, const relation* b) {
  return unionn(std::make_unique<relation>(*a), b);
}

std::unique_ptr<relation> minuss(const relation* a, const relation* b) {
  auto res = empty_like(a);
  auto y = b->recs.begin();
  for (const record& rec : a->recs) {
    while (y != b->recs.end() && *y < rec)
      ++y;
    if (y != b->recs.end() && !(rec < *y)) continue;
    res->append_copy(rec);
  }
  return res;
}

std::unique_ptr<relation> product(const relation* a, const relation* b) {
  auto res = std::make_unique<relation>();
  res->rname = "product of " + a->rname + " and " + b->rname;
  res->schema->reserve(a->schema->size() + b->schema->size());
  for (const attrib* e : *a->schema)
    res->add_attrib(*e);
  for (const attrib* e : *b->schema)
    res->add_attrib(*e);
  record joined;  // borrows the operands' values; the result copies them
  for (const record& x : a->recs) {
    for (const record& y : b->recs) {
      joined.assign(x.begin(), x.end());
      joined.insert(joined.end(), y.begin(), y.end());
      res->append_copy(joined);
    }
  }
  return res;
}

}  // namespace relalg
