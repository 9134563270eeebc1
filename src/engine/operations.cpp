#include "operations.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "condition.h"
#include "key_set.h"
#include "platform.h"
#include "shape.h"

namespace relalg {

namespace {

// Eight bytes of `key` from `from` on as one number that orders like them (the first the highest),
// with zero bytes past its end: numbers in that order order the keys as far as they go.
uint64_t prefix_bytes(std::string_view key, size_t from) {
  uint64_t n = 0;
  for (size_t i = from; i < from + 8; ++i)
    n = n << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  return n;
}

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
  a->name(result_name(operator_kind::rename, a->rname, new_name));
  std::vector<attrib*>& schema = *a->schemaa();
  for (size_t i = 0; i < schema.size() && i < names.size(); ++i)
    schema[i]->name = names[i];
  return a;
}

std::unique_ptr<relation> project(const relation* a, const std::vector<std::string>& names) {
  auto res = std::make_unique<relation>();
  res->rname = result_name(operator_kind::project, a->rname);
  const std::vector<attrib*>& schema = *a->schema;
  std::vector<size_t> positions;
  for (const std::string& n : names) {
    const std::ptrdiff_t at = projected_attribute(
        schema.size(), [&](size_t i) -> std::string_view { return schema[i]->name; }, n);
    if (at < 0) continue;
    positions.push_back(static_cast<size_t>(at));
    res->add_attrib(*schema[static_cast<size_t>(at)]);
  }
  // The picked records come in the operand's order, which is not their own, and many may be
  // equal. Write each as a key whose bytes sort and compare like the record, keep the first
  // record of each key through a hash set (the distinct keys lie in one flat text, kind to the
  // cache), sort those keys once, and insert the records they stand for in record order.
  //
  // A large operand is shared among the cores by the top bits of the keys' hashes: each core
  // walks every record but keeps only the keys of its share, in a set of its own that is that
  // much smaller and nearer the cache, and sorts them. The shares hold no key in common, so a
  // merge of their sorted keys gives the result in record order, the same however many there are.
  constexpr size_t kParallelRecords = 65536;
  const size_t shares =
      a->recs.size() < kParallelRecords ? 1 : std::min<size_t>(hardware_threads(), 4);
  struct share {
    key_set distinct;
    std::vector<const record*> sources;  // the first record of each key, in the order they came
    std::vector<size_t> order;           // the keys by their bytes
  };
  std::vector<share> parts(shares);
  run_in_parallel(shares, [&](size_t t) {
    share& mine = parts[t];
    std::string keys;
    size_t ends[key_set::kBatch];
    size_t hashes[key_set::kBatch];
    bool added[key_set::kBatch];
    const record* batch[key_set::kBatch];
    size_t n = 0;
    auto offer_batch = [&] {
      mine.distinct.insert_batch(keys, std::span(ends, n), std::span(hashes, n),
                                 std::span(added, n));
      for (size_t i = 0; i < n; ++i) {
        if (added[i]) mine.sources.push_back(batch[i]);
      }
      keys.clear();
      n = 0;
    };
    for (const record& rec : a->recs) {
      const size_t from = keys.size();
      for (size_t pos : positions) {
        // A record shorter than its schema (only a union of unequal operands makes one) simply
        // has nothing to give at that position.
        if (pos < rec.size()) append_key(keys, *rec[pos]);
      }
      const size_t h = key_set::hash_of(std::string_view(keys).substr(from));
      // The top byte: the set places keys by the lowest bits.
      if (shares > 1 && (static_cast<uint64_t>(h) >> (8 * sizeof h - 8)) % shares != t) {
        keys.resize(from);
        continue;
      }
      batch[n] = &rec;
      hashes[n] = h;
      ends[n++] = keys.size();
      if (n == key_set::kBatch) offer_batch();
    }
    offer_batch();
    // Sorted by the keys' first sixteen bytes, held beside each key's number, and by the whole
    // keys only where those are equal: most comparisons then read no key text at all.
    const key_set& distinct = mine.distinct;
    struct prefixed {
      uint64_t high, low;
      size_t key;
    };
    std::vector<prefixed> sorted(distinct.size());
    for (size_t i = 0; i < sorted.size(); ++i)
      sorted[i] = {prefix_bytes(distinct.key(i), 0), prefix_bytes(distinct.key(i), 8), i};
    std::sort(sorted.begin(), sorted.end(), [&distinct](const prefixed& x, const prefixed& y) {
      if (x.high != y.high) return x.high < y.high;
      if (x.low != y.low) return x.low < y.low;
      return distinct.key(x.key) < distinct.key(y.key);
    });
    mine.order.resize(sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i)
      mine.order[i] = sorted[i].key;
  });
  size_t total = 0;
  for (const share& p : parts)
    total += p.order.size();
  res->reserve_records(total);
  std::vector<size_t> next(shares, 0);
  record picked;
  for (;;) {
    // The share whose next key comes first.
    size_t first = shares;
    for (size_t t = 0; t < shares; ++t) {
      if (next[t] == parts[t].order.size()) continue;
      if (first == shares || parts[t].distinct.key(parts[t].order[next[t]]) <
                                 parts[first].distinct.key(parts[first].order[next[first]])) {
        first = t;
      }
    }
    if (first == shares) break;
    const record& source = *parts[first].sources[parts[first].order[next[first]++]];
    picked.clear();
    for (size_t pos : positions) {
      if (pos < source.size()) picked.push_back(source[pos]);
    }
    res->append_copy(picked);
  }
  return res;
}

std::unique_ptr<relation> select(const relation* a, std::string_view condition, diagnostics& d) {
  auto res = empty_like(a);
  const compiled_condition holds(condition, *a->schema, d);
  for (const record& rec : a->recs) {
    if (holds.holds(rec)) res->append_copy(rec);
  }
  return res;
}

std::unique_ptr<relation> select(std::unique_ptr<relation> a, std::string_view condition,
                                 diagnostics& d) {
  // The condition still sees every record once, in record order, so its messages come out
  // alike.
  const compiled_condition holds(condition, *a->schema, d);
  std::vector<bool> keep;
  keep.reserve(a->recs.size());
  for (const record& rec : a->recs)
    keep.push_back(holds.holds(rec));
  a->keep_records(keep);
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
  std::vector<bool> keep;
  keep.reserve(a->recs.size());
  for (const record& rec : a->recs)
    keep.push_back(!in_b.seek(rec));
  a->keep_records(keep);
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
  res->rname = result_name(operator_kind::product, a->rname, b->rname);
  res->schema->reserve(a->schema->size() + b->schema->size());
  for (const attrib* e : *a->schema)
    res->add_attrib(*e);
  for (const attrib* e : *b->schema)
    res->add_attrib(*e);
  // Room for every record at once, made ready on another core while they are built; a product
  // past this many records is left to grow chunk by chunk, as memory allows.
  constexpr size_t kMostReserved = size_t{1} << 24;
  const size_t m = b->recs.size();
  if (m == 0 || a->recs.size() <= kMostReserved / m) res->reserve_records(a->recs.size() * m);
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
