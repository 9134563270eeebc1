// The relation model: field values, records, the record order, schema entries and relations,
// with the printed form of a relation.
//
// Invariants everything else rests on:
// - A record is a sequence of values. The record order compares records position by position:
//   the kind tag first (integer before character), then the numbers as signed 32-bit integers or
//   the texts byte by byte as unsigned bytes; a proper prefix sorts first.
// - A relation's record set never holds two records that are equal under that order, and it is
//   iterated in ascending record order, which is the order in which records are printed.
// - A relation owns its schema container, every entry in it, every record and every value. Values
//   are never shared between records or relations: a result holds copies of what it takes from
//   another relation, or is an operand that its owner handed over and that was reshaped, or
//   holds values moved out of such an operand together with the memory they live in.
// - A value's tag matches its class (0 for t_int, 1 for t_str) and never changes once the value
//   has joined a record, since the order of the record set rests on it.
// - A relation's values, record arrays and set nodes live in the relation's own arena and are
//   released with it in one piece.
#pragma once

#include <algorithm>
#include <cassert>
#include <compare>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <iterator>
#include <memory_resource>
#include <new>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memory.h"

namespace relalg {

inline constexpr int32_t kIntKind = 0;
inline constexpr int32_t kStrKind = 1;

// Base of every field value; the tag says which of the two classes a value is.
class _type {
 public:
  int32_t kind = kIntKind;

  _type() = default;
  _type(const _type&) = default;
  _type& operator=(const _type&) = delete;
  virtual ~_type() = default;
};

class t_int : public _type {
 public:
  int32_t value = 0;

  t_int() = default;
  explicit t_int(int32_t v) : value(v) { kind = kIntKind; }
  t_int(const t_int&) = default;
  ~t_int() override = default;
};

class t_str : public _type {
 public:
  std::string value;

  t_str() { kind = kStrKind; }
  explicit t_str(std::string_view v) : value(v) { kind = kStrKind; }
  t_str(const t_str&) = default;
  ~t_str() override = default;
};

// The value of a tagged class. REQUIRES: the tag says so.
inline const t_int& as_int(const _type& v) {
  assert(v.kind == kIntKind);
  return static_cast<const t_int&>(v);
}
inline const t_str& as_str(const _type& v) {
  assert(v.kind == kStrKind);
  return static_cast<const t_str&>(v);
}

// One value per schema entry, in schema order. The values of a record in a relation's set are
// owned by that relation; a record built elsewhere (a probe) only borrows its values.
using record = std::pmr::vector<_type*>;

// The record order on two values at the same position: negative when `x` sorts first, positive
// when `y` does, 0 when they are equal.
inline int compare_values(const _type& x, const _type& y) {
  if (x.kind != y.kind) return x.kind < y.kind ? -1 : 1;
  if (x.kind == kIntKind) {
    const int32_t p = as_int(x).value, q = as_int(y).value;
    return p == q ? 0 : (p < q ? -1 : 1);
  }
  // std::string compares through char_traits<char>, which orders bytes as unsigned values.
  return as_str(x).value.compare(as_str(y).value);
}

// The record order (see the invariants above), on any two sequences of values: negative when
// `a` sorts first, positive when `b` does, 0 when they are equal.
int compare_records(std::span<_type* const> a, std::span<_type* const> b);

// The record order (see the invariants above). Every comparison of records goes through
// compare_records; without <=> here, >, <= and >= would fall back to the vector's own ordering
// and compare the addresses of the values.
bool operator<(const record& a, const record& b);
std::strong_ordering operator<=>(const record& a, const record& b);
// True when neither record sorts before the other.
bool operator==(const record& a, const record& b);

struct less_ {
  bool operator()(const record& a, const record& b) const { return a < b; }
};

// The key encoding: one value as bytes such that the keys of a record's values, back to back,
// order (byte by byte, unsigned, a proper prefix first) and compare equal exactly as the records
// do under the record order. Appends the key of `v` to `out`. Inline: a projection calls it for
// every value it keeps.
//
// An integer is a kind byte of 1 and four bytes, big-endian, its sign bit flipped. A text is a
// kind byte of 2 (so integers sort first), its bytes with each zero byte written as 0 255, and
// 0 0 at its end, which sorts before any byte of a longer text and before its 0 255.
inline void append_key(std::string& out, const _type& v) {
  if (v.kind == kIntKind) {
    const uint32_t u = static_cast<uint32_t>(as_int(v).value) ^ 0x80000000u;
    const char bytes[] = {1, static_cast<char>(u >> 24), static_cast<char>(u >> 16),
                          static_cast<char>(u >> 8), static_cast<char>(u)};
    out.append(bytes, sizeof bytes);
    return;
  }
  out += '\2';
  const std::string& text = as_str(v).value;
  size_t from = 0;
  for (size_t zero; (zero = text.find('\0', from)) != std::string::npos; from = zero + 1) {
    out.append(text, from, zero + 1 - from);
    out += '\xff';
  }
  out.append(text, from);
  out.append(2, '\0');
}

// A schema entry. `len` is the declared length of a character attribute; it is printed and
// carried along, never used to pad or cut values.
class attrib {
 public:
  std::string name;
  bool is_char = false;
  int32_t len = 0;
};

class relation;

// Where the values of one record of a schema stand in a block of memory that holds them all, one
// after another, each aligned for any value.
struct value_layout {
  explicit value_layout(const std::vector<attrib*>& schema);

  std::vector<size_t> offsets;  // one per schema entry
  size_t bytes = 0;             // the whole block
};

// Values made ahead of the records that will hold them, in memory of the store's own, so that
// several threads can each make values at once. A relation takes a store's memory over
// (relation::adopt_values) before its values join records. Not for use from two threads at a
// time.
class value_store {
 public:
  // Room for `n` blocks of `bytes` each, back to back and aligned for any value. Running out of
  // memory (also where n * bytes is past any size) fails as any allocation does.
  char* blocks(size_t n, size_t bytes);

  // Make one value at `at`, inside a block of this store.
  _type* make_int(char* at, int32_t v);
  _type* make_str(char* at, std::string_view v);

 private:
  friend class relation;
  arena arena_;
  bool texts_outside_ = false;
};

// The value at `offset` in a block of values.
inline _type* value_in(char* block, size_t offset) {
  return std::launder(reinterpret_cast<_type*>(block + offset));
}
inline const _type& value_in(const char* block, size_t offset) {
  return *std::launder(reinterpret_cast<const _type*>(block + offset));
}

// Collects new values for one record of a given relation, in that relation's arena. Values still
// held when it is cleared or destroyed are released; add_rec/append_rec take them over.
class record_builder {
 public:
  explicit record_builder(relation& target) : target_(target) {}
  record_builder(const record_builder&) = delete;
  record_builder& operator=(const record_builder&) = delete;
  ~record_builder() { clear(); }

  void push_int(int32_t v);
  void push_str(std::string_view v);
  void clear();

 private:
  friend class relation;
  relation& target_;
  record values_;
};

// Reads the value at the front of `key`, a record in the key encoding (see append_key), into
// `into` as the kind it was, and moves `key` past it. REQUIRES: `key` starts with such a value.
void take_key_value(std::string_view& key, record_builder& into);

class relation {
  // Declared first: it must outlive everything below that it holds.
  arena arena_;

 public:
  std::string rname;
  std::vector<attrib*>* schema;
  using record_set = std::set<record, less_, std::pmr::polymorphic_allocator<record>>;
  record_set recs;

  // Empty name, an empty schema container, no records.
  relation();
  // Deep copy: same name, copied schema entries, copies of every record and value.
  relation(const relation& src);
  relation& operator=(const relation&) = delete;
  ~relation();

  void name(std::string n) { rname = std::move(n); }
  std::string name() const { return rname; }

  // Takes `s` over (with its entries) and releases the container it replaces.
  void schemaa(std::vector<attrib*>* s);
  std::vector<attrib*>* schemaa() { return schema; }

  // Appends a new schema entry with the given fields.
  void add_attrib(const attrib& a);

  // Offers the builder's values as one record. The relation takes them when no equal record is
  // present; otherwise they are released. The builder is empty afterwards either way.
  void add_rec(record_builder& b);
  // Like add_rec, for records that usually arrive in ascending record order: then the insertion
  // takes constant time. Out-of-order records are still placed correctly.
  void append_rec(record_builder& b);

  // Inserts a copy of `rec` (each value copied as its own kind) unless an equal record is
  // present. `rec` itself is only read; its values may belong to any relation.
  void add_copy(const record& rec);
  // Like add_copy, in constant time for records that arrive in ascending record order.
  void append_copy(const record& rec);
  // Inserts a copy of `rec` right before `next`.
  // REQUIRES: `next` is the first record greater than `rec`, and no record equals `rec`.
  void insert_copy_before(record_set::const_iterator next, const record& rec);
  // Removes a record and releases its values; returns the record after it.
  record_set::const_iterator erase_rec(record_set::const_iterator it);

  // Asks `keep` about each record once, in record order, and keeps those it answers true for;
  // the others are released. `keep` may look at the record it is asked about and at those
  // after it.
  template <typename Keep>
  void keep_records_where(Keep&& keep);

  // Releases every record and its values; the name and the schema stay.
  void clear_recs();

  // Moves into this relation every record of `other` that no record here equals, with its
  // values as they are: only the set's own parts are made anew. The other records of `other`
  // are released. `other` ends with no records, and its memory belongs to this relation.
  void merge_records(relation& other);

  // Makes room in the arena for `n` more records of the present schema, so that they come from
  // one chunk that is made ready while they are built (see arena::reserve).
  void reserve_records(size_t n);

  // Takes over the memory of `store`, whose values may then join records of this relation
  // through append_made. `store` is empty afterwards and may make values again.
  void adopt_values(value_store& store);
  // Like reserve_records, for records whose values are already made.
  void reserve_places(size_t n);
  // Places a record of `values`, made in a store this relation adopted and held by no record,
  // after every record here; when the last record equals it, the values are released instead.
  // REQUIRES: no record here sorts after `values`.
  void append_made(std::span<_type* const> values);

 private:
  friend class record_builder;
  _type* new_int(int32_t v);
  _type* new_str(std::string_view v);
  _type* new_copy(const _type& v);
  // Moves `values` into the set at `hint`, which must be the right place for them.
  void place(record& values, record_set::const_iterator hint);
  // The bytes one record of the present schema takes in the arena, its values or not.
  size_t bytes_per_record(bool with_values) const;
  void release_schema();
  // Empties the record set without a walk over it, leaving its nodes to the arena.
  // REQUIRES: no value of it still needs releasing (none holds memory outside the arena, or
  // each has been released or now belongs elsewhere).
  void forget_records();

  // Releases the values of a record that stays in the set, where they hold memory outside the
  // arena; the set is forgotten afterwards (see forget_records).
  void release_before_forgetting(const record& rec);

  // Whether a value of this relation (or of one whose memory it adopted) keeps its text outside
  // the arena; only then must each value be destroyed one by one.
  bool texts_outside_ = false;
  // Where forget_records leaves the sets it empties.
  alignas(record_set) unsigned char forgotten_[sizeof(record_set)];
};

template <typename Keep>
void relation::keep_records_where(Keep&& keep) {
  // Where many records stay, erasing the few that go costs less than moving the many; where
  // most go (three in four or more), erasing them one by one, rebalancing the tree each time,
  // costs more than moving those that stay, node and all, into a new set of their own. The
  // first records tell which holds; the rest follow. Either way the walk is made once.
  const size_t probe = std::min(recs.size(), std::max<size_t>(1024, recs.size() / 16));
  size_t asked = 0, kept = 0;
  auto it = recs.begin();
  for (; asked < probe; ++asked) {
    if (keep(*it)) {
      ++kept;
      ++it;
    } else {
      it = erase_rec(it);
    }
  }
  if (4 * kept >= asked) {
    while (it != recs.end())
      it = keep(*it) ? std::next(it) : erase_rec(it);
    return;
  }
  record_set fresh(recs.get_allocator());
  while (it != recs.end()) {
    const auto next = std::next(it);
    if (keep(*it)) {
      fresh.insert(fresh.end(), recs.extract(it));
    } else {
      release_before_forgetting(*it);
    }
    it = next;
  }
  // The first records that stayed are the first `kept` here: they go in front of the others.
  const auto later = fresh.begin();
  for (size_t i = 0; i < kept; ++i)
    fresh.insert(later, recs.extract(recs.begin()));
  // Every value now belongs to `fresh` or has been released (or holds nothing outside the
  // arena): nothing of the old set is left to release.
  forget_records();
  recs = std::move(fresh);
}

// The sorted merge walk: for each of a series of ascending probes, the first record of an
// ascending record set that does not sort before it. The set is passed once in all, so n probes
// against m records take at most n + m comparisons. Records may be inserted before position()
// or erased elsewhere during the walk, as long as the record at position() stays.
class merge_cursor {
 public:
  explicit merge_cursor(const relation::record_set& set) : at_(set.begin()), end_(set.end()) {}

  // Moves on to the first record not less than `probe`; true when that record equals it.
  // REQUIRES: no probe sorts before the one given to the previous call.
  bool seek(const record& probe) {
    for (; at_ != end_; ++at_) {
      const int c = compare_records(*at_, probe);
      if (c >= 0) return c == 0;
    }
    return false;
  }

  // Where the last seek stopped (the set's end when every record sorts before the probe): the
  // place of the probe in the set's order.
  relation::record_set::const_iterator position() const { return at_; }

 private:
  relation::record_set::const_iterator at_;
  relation::record_set::const_iterator end_;
};

// Appends the printed form of `rel` to `out`: the header line, then one line per record. When
// `spill` is given, it is called whenever `out` has grown large, to write it out and empty it.
using spill_fn = std::function<void(std::string&)>;
void print_relation(std::string& out, const relation& rel, const spill_fn& spill = {});

// Writes the printed form of `rel` to the stream.
std::ostream& operator<<(std::ostream& os, relation* rel);

}  // namespace relalg
