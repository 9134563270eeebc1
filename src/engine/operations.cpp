#include "operations.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// A key of a key_set with its first sixteen bytes beside its number, for sorting.
struct prefixed_key {
  uint64_t high, low;
  size_t key;
};

// Whether key `x` of `xs` sorts before key `y` of `ys`: by the prefixes, and by the whole keys
// only where those are equal.
bool key_before(const key_set& xs, const prefixed_key& x, const key_set& ys,
                const prefixed_key& y) {
  if (x.high != y.high) return x.high < y.high;
  if (x.low != y.low) return x.low < y.low;
  return xs.key(x.key) < ys.key(y.key);
}

// Which of `shares` shares the picked values of `rec` fall to: a hash of the values themselves,
// so that equal records fall alike without their keys being written. It only spreads the
// records among the cores, so it is quick rather than strong: the key set hashes the keys anew.
size_t share_of(const record& rec, std::span<const size_t> positions, size_t shares) {
  constexpr uint64_t kOdd = 0x9e3779b97f4a7c15u;
  uint64_t h = 0;
  auto mix = [&h](uint64_t w) { h = (h ^ w) * kOdd; };
  for (const size_t pos : positions) {
    if (pos >= rec.size()) continue;
    const _type& v = *rec[pos];
    if (v.kind == kIntKind) {
      mix(static_cast<uint32_t>(as_int(v).value));
      continue;
    }
    const std::string& text = as_str(v).value;
    mix(text.size() | uint64_t{1} << 63);
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      mix(w);
    }
    uint64_t w = 0;
    std::memcpy(&w, text.data() + i, text.size() - i);
    mix(w);
  }
  h ^= h >> 32;
  h *= kOdd;
  return static_cast<size_t>((h >> 56) % shares);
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
  // equal. Write each as a key whose bytes sort and compare like the record, keep each key once
  // through a hash set (the distinct keys lie in one flat text, kind to the cache), sort those
  // keys once, and make the result's records from the keys themselves, in record order: the
  // operand's records, spread over all its memory, are not visited again.
  //
  // A large operand is shared among the cores by a hash of the picked values: each core walks
  // every record but writes and keeps only the keys of its share, in a set of its own that is
  // that much smaller and nearer the cache, and sorts them. The shares hold no key in common, so
  // a merge of their sorted keys gives the result in record order, the same however many there
  // are.
  constexpr size_t kParallelRecords = 65536;
  const size_t shares =
      a->recs.size() < kParallelRecords ? 1 : std::min<size_t>(hardware_threads(), 4);
  struct share {
    key_set distinct;
    std::vector<prefixed_key> sorted;
  };
  std::vector<share> parts(shares);
  run_in_parallel(shares, [&](size_t t) {
    share& mine = parts[t];
    std::string keys;
    size_t ends[key_set::kBatch];
    size_t hashes[key_set::kBatch];
    bool added[key_set::kBatch];
    size_t n = 0;
    auto offer_batch = [&] {
      mine.distinct.insert_batch(keys, std::span(ends, n), std::span(hashes, n),
                                 std::span(added, n));
      keys.clear();
      n = 0;
    };
    for (const record& rec : a->recs) {
      if (shares > 1 && share_of(rec, positions, shares) != t) continue;
      const size_t from = keys.size();
      for (size_t pos : positions) {
        // A record shorter than its schema (only a union of unequal operands makes one) simply
        // has nothing to give at that position.
        if (pos < rec.size()) append_key(keys, *rec[pos]);
      }
      hashes[n] = key_set::hash_of(std::string_view(keys).substr(from));
      ends[n++] = keys.size();
      if (n == key_set::kBatch) offer_batch();
    }
    offer_batch();
    // Sorted by the keys' first sixteen bytes, held beside each key's number, and by the whole
    // keys only where those are equal: most comparisons then read no key text at all.
    const key_set& distinct = mine.distinct;
    mine.sorted.resize(distinct.size());
    for (size_t i = 0; i < distinct.size(); ++i)
      mine.sorted[i] = {prefix_bytes(distinct.key(i), 0), prefix_bytes(distinct.key(i), 8), i};
    std::sort(mine.sorted.begin(), mine.sorted.end(),
              [&distinct](const prefixed_key& x, const prefixed_key& y) {
                return key_before(distinct, x, distinct, y);
              });
  });
  size_t total = 0;
  for (const share& p : parts)
    total += p.sorted.size();
  res->reserve_records(total);
  std::vector<size_t> next(shares, 0);
  record_builder made(*res);
  for (;;) {
    // The share whose next key comes first.
    size_t first = shares;
    for (size_t t = 0; t < shares; ++t) {
      if (next[t] == parts[t].sorted.size()) continue;
      if (first == shares || key_before(parts[t].distinct, parts[t].sorted[next[t]],
                                        parts[first].distinct, parts[first].sorted[next[first]])) {
        first = t;
      }
    }
    if (first == shares) break;
    const share& from = parts[first];
    std::string_view key = from.distinct.key(from.sorted[next[first]++].key);
    while (!key.empty())
      take_key_value(key, made);
    res->append_rec(made);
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
  a->keep_records_where([&holds](const record& rec) { return holds.holds(rec); });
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
  a->keep_records_where([&in_b](const record& rec) { return !in_b.seek(rec); });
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
