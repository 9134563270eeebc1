#include "operations.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <string_view>

#include "common.h"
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

// The distinct keys of a projection, back to back in one text, with an open-addressing hash
// set over them, kept at most half full. Keys are offered in batches: the slots (and then the
// keys) a batch will touch are fetched before any of them is looked at, so that the cache
// misses of a whole batch overlap instead of following one another.
class key_set {
 public:
  static constexpr size_t kBatch = 16;

  key_set() : slots_(64) {}

  // Offers the keys of a batch, held back to back in `keys` and ending at `ends`, in order;
  // `added[i]` tells whether key i was new.
  void insert_batch(std::string_view keys, std::span<const size_t> ends, std::span<bool> added) {
    size_t hashes[kBatch];
    size_t from = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
      hashes[i] = std::hash<std::string_view>()(keys.substr(from, ends[i] - from));
      prefetch(&slots_[hashes[i] & (slots_.size() - 1)]);
      from = ends[i];
    }
    for (size_t i = 0; i < ends.size(); ++i) {
      const slot& s = slots_[hashes[i] & (slots_.size() - 1)];
      if (s.length != kEmpty) prefetch(text_.data() + s.start);
    }
    from = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
      added[i] = insert(keys.substr(from, ends[i] - from), hashes[i]);
      from = ends[i];
    }
  }

  // How many keys are held; they are numbered in the order of their insertion.
  size_t size() const { return starts_.size(); }

  std::string_view key(size_t i) const {
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::string_view(text_).substr(starts_[i], end - starts_[i]);
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  // A held key's place in the text, and part of its hash to pass over most other keys quickly.
  // A key of kEmpty bytes or more is never compared by length alone: its length is kept as
  // kEmpty - 1 and its full text decides.
  struct slot {
    size_t start = 0;
    uint32_t hash = 0;
    uint32_t length = kEmpty;
  };

  std::string_view held(const slot& s) const {
    if (s.length < kEmpty - 1) return std::string_view(text_).substr(s.start, s.length);
    // A clipped length: the key ends where the next one starts.
    const auto i = std::lower_bound(starts_.begin(), starts_.end(), s.start) - starts_.begin();
    return key(static_cast<size_t>(i));
  }

  // The part of a hash a slot keeps. Where size_t has 64 bits, its high half adds what the
  // slot's place does not already tell.
  static uint32_t tag(size_t h) {
    return static_cast<uint32_t>(static_cast<uint64_t>(h) >> 32 ^ static_cast<uint64_t>(h));
  }

  static uint32_t clipped(size_t length) {
    return length < kEmpty - 1 ? static_cast<uint32_t>(length) : kEmpty - 1;
  }

  bool insert(std::string_view k, size_t h) {
    const uint32_t h32 = tag(h);
    const uint32_t length = clipped(k.size());
    for (size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      slot& s = slots_[at];
      if (s.length == kEmpty) {
        s = {text_.size(), h32, length};
        starts_.push_back(text_.size());
        text_.append(k);
        if (2 * starts_.size() > slots_.size()) grow();
        return true;
      }
      if (s.hash == h32 && s.length == length && held(s) == k) return false;
    }
  }

  void grow() {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (size_t i = 0; i < starts_.size(); ++i) {
      const std::string_view k = key(i);
      const size_t h = std::hash<std::string_view>()(k);
      size_t at = h & (slots_.size() - 1);
      while (slots_[at].length != kEmpty)
        at = (at + 1) & (slots_.size() - 1);
      slots_[at] = {starts_[i], tag(h), clipped(k.size())};
    }
  }

  std::string text_;
  std::vector<size_t> starts_;
  std::vector<slot> slots_;  // a power of two long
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
  // equal. Write each as a key whose bytes sort and compare like the record, keep the first
  // record of each key through a hash set (the distinct keys lie in one flat text, kind to the
  // cache), sort those keys once, and insert the records they stand for in record order.
  key_set distinct;
  std::vector<const record*> sources;
  std::string keys;
  size_t ends[key_set::kBatch];
  bool added[key_set::kBatch];
  const record* batch[key_set::kBatch];
  size_t n = 0;
  auto offer_batch = [&] {
    distinct.insert_batch(keys, std::span(ends, n), std::span(added, n));
    for (size_t i = 0; i < n; ++i) {
      if (added[i]) sources.push_back(batch[i]);
    }
    keys.clear();
    n = 0;
  };
  for (const record& rec : a->recs) {
    for (size_t pos : positions) {
      // A record shorter than its schema (only a union of unequal operands makes one) simply
      // has nothing to give at that position.
      if (pos < rec.size()) append_key(keys, *rec[pos]);
    }
    batch[n] = &rec;
    ends[n++] = keys.size();
    if (n == key_set::kBatch) offer_batch();
  }
  offer_batch();
  std::vector<size_t> order(distinct.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(),
            [&distinct](size_t x, size_t y) { return distinct.key(x) < distinct.key(y); });
  res->reserve_records(order.size());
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
  merge_cursor in_a(a->recs);
  for (const record& rec : b->recs) {
    if (!in_a.seek(rec)) a->insert_copy_before(in_a.position(), rec);
  }
  return a;
}

std::unique_ptr<relation> unionn(std::unique_ptr<relation> a, std::unique_ptr<relation> b) {
  a->merge_records(*b);
  return a;
}

std::unique_ptr<relation> minuss(std::unique_ptr<relation> a, const relation* b) {
  merge_cursor in_b(b->recs);
  for (auto it = a->recs.begin(); it != a->recs.end();) {
    it = in_b.seek(*it) ? a->erase_rec(it) : std::next(it);
  }
  return a;
}

std::unique_ptr<relation> unionn(const relation* a, const relation* b) {
  return unionn(std::make_unique<relation>(*a), b);
}

std::unique_ptr<relation> minuss(const relation* a, const relation* b) {
  auto res = empty_like(a);
  merge_cursor in_b(b->recs);
  for (const record& rec : a->recs) {
    if (!in_b.seek(rec)) res->append_copy(rec);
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
