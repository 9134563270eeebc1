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

// A projected record as bytes whose order (byte by byte, unsigned, a proper prefix first) is
// the record order, and whose equality is record equality. Each value is a kind byte (1 for an
// integer, 2 for a text, so integers sort first); an integer follows as four bytes, big-endian,
// its sign bit flipped; a text follows byte by byte, a zero byte written as 0 255, and ends with
// 0 0, which sorts before any byte of a longer text.
void append_key(std::string& out, const _type& v) {
  if (v.kind == kIntKind) {
    const uint32_t u = static_cast<uint32_t>(as_int(v).value) ^ 0x80000000u;
    const char bytes[] = {1, static_cast<char>(u >> 24), static_cast<char>(u >> 16),
                          static_cast<char>(u >> 8), static_cast<char>(u)};
    out.append(bytes, sizeof bytes);
    return;
  }
  out += '\2';
  for (const char c : as_str(v).value) {
    out += c;
    if (c == '\0') out += '\xff';
  }
  out.append(2, '\0');
}

// Where one key lies in the shared key text.
struct key_span {
  size_t start;
  size_t length;
};

// The distinct keys of a projection: an open-addressing hash set of key numbers, kept at most
// half full, so that a lookup mostly touches one slot of one flat array.
class key_set {
 public:
  key_set(const std::string& text, const std::vector<key_span>& keys)
      : text_(text), keys_(keys), slots_(64) {}

  void insert(size_t i) {
    const std::string_view k = key(i);
    const size_t h = std::hash<std::string_view>()(k);
    for (size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      slot& s = slots_[at];
      if (s.key_plus_one == 0) {
        s = {h, i + 1};
        distinct_.push_back(i);
        if (2 * distinct_.size() > slots_.size()) grow();
        return;
      }
      if (s.hash == h && key(s.key_plus_one - 1) == k) return;
    }
  }

  // The key numbers held, one per distinct record, in the order of their first insertion.
  std::vector<size_t>& distinct() { return distinct_; }

  std::string_view key(size_t i) const {
    return std::string_view(text_).substr(keys_[i].start, keys_[i].length);
  }

 private:
  struct slot {
    size_t hash = 0;
    size_t key_plus_one = 0;  // 0 marks an empty slot
  };

  void grow() {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const slot& s : old) {
      if (s.key_plus_one == 0) continue;
      size_t at = s.hash & (slots_.size() - 1);
      while (slots_[at].key_plus_one != 0)
        at = (at + 1) & (slots_.size() - 1);
      slots_[at] = s;
    }
  }

  const std::string& text_;
  const std::vector<key_span>& keys_;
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
  // equal. Write each as a key whose bytes sort and compare like the record (one flat text, kind
  // to the cache), keep one record per key through a hash set, sort those keys once, and insert
  // the records they stand for in record order.
  std::string text;
  text.reserve(a->recs.size() * positions.size() * 8);
  std::vector<key_span> keys;
  keys.reserve(a->recs.size());
  std::vector<const record*> sources;
  sources.reserve(a->recs.size());
  for (const record& rec : a->recs) {
    const size_t start = text.size();
    for (size_t pos : positions) {
      // A record shorter than its schema (only a union of unequal operands makes one) simply
      // has nothing to give at that position.
      if (pos < rec.size()) append_key(text, *rec[pos]);
    }
    keys.push_back({start, text.size() - start});
    sources.push_back(&rec);
  }
  key_set distinct(text, keys);
  for (size_t i = 0; i < keys.size(); ++i)
    distinct.insert(i);
  std::vector<size_t>& order = distinct.distinct();
  std::sort(order.begin(), order.end(),
            [&distinct](size_t x, size_t y) { return distinct.key(x) < distinct.key(y); });
  record picked;
  for (size_t i : order) {
    picked.clear();
    for (size_t pos : positions) {
      if (pos < sources[i]->size()) picked.push_back((*sources[i])[pos]);
    }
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
