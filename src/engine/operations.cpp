#include "operations.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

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

// Offers keys to a key set a batch at a time (see key_set::insert_batch).
class key_batches {
 public:
  explicit key_batches(key_set& to) : to_(to) {}
  key_batches(const key_batches&) = delete;
  key_batches& operator=(const key_batches&) = delete;

  void offer(std::string_view key, size_t hash) {
    keys_.append(key);
    hashes_[n_] = hash;
    ends_[n_++] = keys_.size();
    if (n_ == key_set::kBatch) flush();
  }
  // Offers what is still held back.
  void flush() {
    to_.insert_batch(keys_, std::span(ends_, n_), std::span(hashes_, n_), std::span(added_, n_));
    keys_.clear();
    n_ = 0;
  }

 private:
  key_set& to_;
  std::string keys_;
  size_t ends_[key_set::kBatch];
  size_t hashes_[key_set::kBatch];
  bool added_[key_set::kBatch];
  size_t n_ = 0;
};

// Keys, back to back, with where each ends and its hash.
struct key_chunk {
  std::string keys;
  std::vector<size_t> ends, hashes;

  void reserve(size_t n) {
    keys.reserve(n * 16);
    ends.reserve(n);
    hashes.reserve(n);
  }
  void add(std::string_view key, size_t hash) {
    keys.append(key);
    ends.push_back(keys.size());
    hashes.push_back(hash);
  }
  // Offers every key to `to`, a batch at a time, straight from this chunk.
  void offer_to(key_set& to) const {
    size_t batch_ends[key_set::kBatch];
    bool added[key_set::kBatch];
    for (size_t i = 0; i < ends.size(); i += key_set::kBatch) {
      const size_t n = std::min(key_set::kBatch, ends.size() - i);
      const size_t from = i == 0 ? 0 : ends[i - 1];
      for (size_t j = 0; j < n; ++j)
        batch_ends[j] = ends[i + j] - from;
      to.insert_batch(std::string_view(keys).substr(from), std::span(batch_ends, n),
                      std::span(hashes).subspan(i, n), std::span(added, n));
    }
  }
};

// Chunks of keys one thread hands to another: one thread adds, one takes all there are at once.
// Lock-free, so that it needs no more of the platform than atomics.
class handed_chunks {
 public:
  handed_chunks() = default;
  handed_chunks(const handed_chunks&) = delete;
  handed_chunks& operator=(const handed_chunks&) = delete;
  ~handed_chunks() { take_all(); }

  void add(key_chunk chunk) {
    // The list owns its nodes from here until take_all() hands them back.
    node* n = std::make_unique<node>(node{std::move(chunk), nullptr}).release();
    n->next = head_.load(std::memory_order_relaxed);
    while (!head_.compare_exchange_weak(n->next, n, std::memory_order_release,
                                        std::memory_order_relaxed)) {
    }
  }
  // Every chunk added so far, the latest first.
  std::vector<key_chunk> take_all() {
    std::vector<key_chunk> got;
    for (node* n = head_.exchange(nullptr, std::memory_order_acquire); n != nullptr;) {
      const std::unique_ptr<node> owned(n);
      got.push_back(std::move(owned->chunk));
      n = owned->next;
    }
    return got;
  }

 private:
  struct node {
    key_chunk chunk;
    node* next;
  };
  std::atomic<node*> head_{nullptr};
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
  // A large operand is walked by two cores at once, one from each end, a stretch of records at
  // a time, until they meet. The keys are shared between them by a bit of their hash: each core
  // keeps the keys of its share in a set of its own, that much smaller and nearer the cache, and
  // hands the others over in chunks. The shares hold no key in common, so a merge of their
  // sorted keys gives the result in record order, the same however the walk was shared.
  constexpr size_t kParallelRecords = 65536;
  const size_t shares = a->recs.size() < kParallelRecords || hardware_threads() < 2 ? 1 : 2;
  struct share {
    key_set distinct;
    std::vector<prefixed_key> sorted;
    handed_chunks handed;  // from the other core, not yet offered to `distinct`
  };
  std::vector<share> parts(shares);
  std::vector<std::unique_ptr<key_batches>> batches;
  for (share& p : parts)
    batches.push_back(std::make_unique<key_batches>(p.distinct));
  // Offers the chunks handed to share `t` so far.
  auto take_handed = [&](size_t t) {
    for (const key_chunk& c : parts[t].handed.take_all())
      c.offer_to(parts[t].distinct);
  };
  std::atomic<size_t> unclaimed{a->recs.size()};
  // The length of the next stretch of records that neither core has taken; 0 once none is left.
  auto claim = [&unclaimed]() -> size_t {
    constexpr size_t kStretch = 4096;
    size_t left = unclaimed.load(std::memory_order_relaxed);
    size_t take;
    do {
      take = std::min(left, kStretch);
      if (take == 0) return 0;
    } while (!unclaimed.compare_exchange_weak(left, left - take, std::memory_order_relaxed));
    return take;
  };
  run_in_parallel(shares, [&](size_t t) {
    constexpr size_t kChunkKeys = 1024;
    key_chunk theirs;
    theirs.reserve(kChunkKeys);
    auto hand_over = [&] {
      if (theirs.ends.empty()) return;
      parts[1 - t].handed.add(std::move(theirs));
      theirs = key_chunk();
      theirs.reserve(kChunkKeys);
      take_handed(t);
    };
    std::string key;
    auto pick = [&](const record& rec) {
      key.clear();
      for (size_t pos : positions) {
        // A record shorter than its schema (only a union of unequal operands makes one) simply
        // has nothing to give at that position.
        if (pos < rec.size()) append_key(key, *rec[pos]);
      }
      const size_t h = key_set::hash_of(key);
      // The hash's highest bit: the set's slots are chosen by the lowest ones.
      if (shares == 1 || h >> (std::numeric_limits<size_t>::digits - 1) == t) {
        batches[t]->offer(key, h);
        return;
      }
      theirs.add(key, h);
      if (theirs.ends.size() == kChunkKeys) hand_over();
    };
    if (t == 0) {
      auto it = a->recs.begin();
      for (size_t m; (m = claim()) > 0;) {
        for (; m > 0; --m, ++it)
          pick(*it);
      }
    } else {
      auto it = a->recs.end();
      for (size_t m; (m = claim()) > 0;) {
        for (; m > 0; --m)
          pick(*--it);
      }
    }
    hand_over();
  });
  // Every chunk has been handed over: each share takes in the rest of its own and sorts its keys.
  run_in_parallel(shares, [&](size_t t) {
    share& mine = parts[t];
    take_handed(t);
    batches[t]->flush();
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
    // The keys lie in the order they first came, not in this one: each is a trip to memory,
    // asked for ahead of time so that the trips overlap.
    constexpr size_t kTextAhead = 8, kPlaceAhead = 16;
    const size_t at = next[first]++;
    if (at + kPlaceAhead < from.sorted.size())
      from.distinct.prefetch_place(from.sorted[at + kPlaceAhead].key);
    if (at + kTextAhead < from.sorted.size())
      from.distinct.prefetch_text(from.sorted[at + kTextAhead].key);
    std::string_view key = from.distinct.key(from.sorted[at].key);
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
