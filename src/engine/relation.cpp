#include "relation.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>
#include <utility>

#include "memory.h"
#include "platform.h"

namespace relalg {

namespace {

// Values live in an arena, so releasing one ends its life without freeing its memory.
// How long a text a string holds without memory of its own; a longer one takes some.
size_t inline_text_room() {
  static const size_t room = std::string().capacity();
  return room;
}

void release_value(_type* v) {
  v->~_type();
}

void release_values(const record& values) {
  for (_type* v : values)
    release_value(v);
}

void append_number(std::string& out, int32_t n) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, static_cast<size_t>(res.ptr - buf));
}

// Each value prints as its own kind. For records that fit their schema this is the kind the
// schema declares; records that do not fit (a union of unequal operands) still print safely.
// The line is put together in a buffer of its own and appended at once: appended piece by
// piece, a number or a short text costs a general copy each, and printing is much of the time
// a large report takes.
void print_record(std::string& out, const record& rec) {
  char line[256];
  size_t n = 0;
  // The buffer keeps room for a number, its comma and the line end at all times.
  constexpr size_t kNumberRoom = 16;
  static_assert(sizeof line > 2 * kNumberRoom);
  auto flush = [&] {
    out.append(line, n);
    n = 0;
  };
  for (size_t i = 0; i < rec.size(); ++i) {
    if (n + 2 * kNumberRoom > sizeof line) flush();
    if (i > 0) line[n++] = ',';
    const _type& v = *rec[i];
    if (v.kind == kIntKind) {
      n = static_cast<size_t>(std::to_chars(line + n, line + n + kNumberRoom, as_int(v).value).ptr -
                              line);
      continue;
    }
    const std::string& text = as_str(v).value;
    if (n + text.size() + 2 + 2 * kNumberRoom > sizeof line) {
      flush();
      out += '\'';
      out += text;
      out += '\'';
      continue;
    }
    line[n++] = '\'';
    std::memcpy(line + n, text.data(), text.size());
    n += text.size();
    line[n++] = '\'';
  }
  line[n++] = '\n';
  flush();
}

// How much report text is gathered before it is handed to the spill function.
constexpr size_t kSpillBytes = 1 << 20;

}  // namespace

int compare_records(std::span<_type* const> a, std::span<_type* const> b) {
  const size_t m = std::min(a.size(), b.size());
  for (size_t i = 0; i < m; ++i) {
    const int c = compare_values(*a[i], *b[i]);
    if (c != 0) return c;
  }
  // Equal so far: a proper prefix sorts first.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool operator<(const record& a, const record& b) {
  return compare_records(a, b) < 0;
}

std::strong_ordering operator<=>(const record& a, const record& b) {
  return compare_records(a, b) <=> 0;
}

bool operator==(const record& a, const record& b) {
  return compare_records(a, b) == 0;
}

void record_builder::push_int(int32_t v) {
  values_.push_back(target_.new_int(v));
}

void record_builder::push_str(std::string_view v) {
  values_.push_back(target_.new_str(v));
}

void record_builder::clear() {
  release_values(values_);
  values_.clear();
}

void take_key_value(std::string_view& key, record_builder& into) {
  assert(!key.empty() && (key[0] == 1 || key[0] == 2));
  if (key[0] == 1) {
    assert(key.size() >= 5);
    uint32_t u = 0;
    for (size_t i = 1; i < 5; ++i)
      u = u << 8 | static_cast<unsigned char>(key[i]);
    into.push_int(static_cast<int32_t>(u ^ 0x80000000u));
    key.remove_prefix(5);
    return;
  }
  // A zero byte is either the text's own (0 255) or its end (0 0).
  size_t zero = key.find('\0', 1);
  assert(zero != std::string_view::npos && zero + 1 < key.size());
  if (key[zero + 1] == '\0') {
    into.push_str(key.substr(1, zero - 1));
    key.remove_prefix(zero + 2);
    return;
  }
  std::string text(key.substr(1, zero));
  for (size_t from = zero + 2;; from = zero + 2) {
    zero = key.find('\0', from);
    assert(zero != std::string_view::npos && zero + 1 < key.size());
    if (key[zero + 1] == '\0') {
      text.append(key.substr(from, zero - from));
      key.remove_prefix(zero + 2);
      break;
    }
    text.append(key.substr(from, zero + 1 - from));
  }
  into.push_str(text);
}

relation::relation() : schema(new std::vector<attrib*>), recs(&arena_) {}

relation::relation(const relation& src)
    : rname(src.rname), schema(new std::vector<attrib*>), recs(&arena_) {
  schema->reserve(src.schema->size());
  for (const attrib* a : *src.schema)
    add_attrib(*a);
  reserve_records(src.recs.size());
  for (const record& rec : src.recs)
    insert_copy_before(recs.end(), rec);
}

relation::~relation() {
  // Only values whose texts hold memory of their own need releasing one by one.
  if (texts_outside_) {
    for (const record& rec : recs)
      release_values(rec);
  }
  forget_records();
  release_schema();
}

void relation::forget_records() {
  // Every part of the set lies in the arena: the nodes are handed to a set that is never
  // destroyed, and the arena releases them in one piece. A walk over millions of records would
  // cost about as much as building them. The move takes no memory, so this cannot fail in a
  // destructor.
  new (forgotten_) record_set(std::move(recs));
  recs.clear();  // already empty after the move; this only makes it certain
}

value_layout::value_layout(const std::vector<attrib*>& schema) {
  // A type's size is a multiple of its alignment, and both kinds align alike: every value of
  // every block stays aligned.
  static_assert(alignof(t_int) == alignof(t_str));
  offsets.reserve(schema.size());
  for (const attrib* a : schema) {
    offsets.push_back(bytes);
    bytes += a->is_char ? sizeof(t_str) : sizeof(t_int);
  }
}

char* value_store::blocks(size_t n, size_t bytes) {
  const size_t whole = bytes != 0 && n > std::numeric_limits<size_t>::max() / bytes
                           ? std::numeric_limits<size_t>::max()
                           : n * bytes;
  return static_cast<char*>(arena_.allocate(whole, alignof(std::max_align_t)));
}

_type* value_store::make_int(char* at, int32_t v) {
  return new (at) t_int(v);
}

_type* value_store::make_str(char* at, std::string_view v) {
  if (v.size() > inline_text_room()) texts_outside_ = true;
  return new (at) t_str(v);
}

_type* relation::new_int(int32_t v) {
  return new (arena_.allocate(sizeof(t_int), alignof(t_int))) t_int(v);
}

_type* relation::new_str(std::string_view v) {
  if (v.size() > inline_text_room()) texts_outside_ = true;
  return new (arena_.allocate(sizeof(t_str), alignof(t_str))) t_str(v);
}

_type* relation::new_copy(const _type& v) {
  return v.kind == kIntKind ? new_int(as_int(v).value) : new_str(as_str(v).value);
}

void relation::release_schema() {
  for (attrib* a : *schema)
    delete a;
  delete schema;
  schema = nullptr;
}

void relation::schemaa(std::vector<attrib*>* s) {
  if (s == schema) return;
  release_schema();
  schema = s;
}

void relation::add_attrib(const attrib& a) {
  schema->push_back(new attrib(a));
}

void relation::place(record& values, record_set::const_iterator hint) {
  record rec(values.begin(), values.end(), &arena_);
  recs.emplace_hint(hint, std::move(rec));
  values.clear();
}

void relation::insert_copy_before(record_set::const_iterator next, const record& rec) {
  assert(next == recs.end() || rec < *next);
  assert(next == recs.begin() || *std::prev(next) < rec);
  record copy(&arena_);
  copy.reserve(rec.size());
  for (const _type* v : rec)
    copy.push_back(new_copy(*v));
  recs.emplace_hint(next, std::move(copy));
}

void relation::add_rec(record_builder& b) {
  // Find the place first, so that a rejected record never enters the set.
  auto it = recs.lower_bound(b.values_);
  if (it != recs.end() && !(b.values_ < *it)) {
    b.clear();
    return;
  }
  place(b.values_, it);
}

void relation::append_rec(record_builder& b) {
  if (recs.empty() || *recs.rbegin() < b.values_) {
    place(b.values_, recs.end());
    return;
  }
  add_rec(b);
}

void relation::add_copy(const record& rec) {
  auto it = recs.lower_bound(rec);
  if (it != recs.end() && !(rec < *it)) return;
  insert_copy_before(it, rec);
}

void relation::append_copy(const record& rec) {
  if (recs.empty() || *recs.rbegin() < rec) {
    insert_copy_before(recs.end(), rec);
    return;
  }
  add_copy(rec);
}

relation::record_set::const_iterator relation::erase_rec(record_set::const_iterator it) {
  release_values(*it);
  return recs.erase(it);
}

void relation::merge_records(relation& other) {
  // Other's memory is this relation's from the start, so that whatever it holds of this
  // relation's records lives as long as they do, however the merge ends.
  arena_.adopt(other.arena_);
  texts_outside_ = texts_outside_ || other.texts_outside_;
  other.texts_outside_ = false;
  merge_cursor here(recs);
  std::vector<_type*> values;
  for (auto it = other.recs.begin(); it != other.recs.end();) {
    if (here.seek(*it)) {
      release_values(*it);
      it = other.recs.erase(it);
      continue;
    }
    // The record leaves `other` before its place here is made, so that the memory of its node
    // and array is there to be made again: the two relations never hold both at once.
    values.assign(it->begin(), it->end());
    it = other.recs.erase(it);
    arena_.take_given_back(other.arena_);
    recs.emplace_hint(here.position(), record(values.begin(), values.end(), &arena_));
  }
  // Every value has been released or moved, and other's set is empty.
  arena_.take_given_back(other.arena_);
}

size_t relation::bytes_per_record(bool with_values) const {
  // A set node holds the record and four words of tree links; each value takes its own object.
  size_t per_record = 4 * sizeof(void*) + sizeof(record) + schema->size() * sizeof(_type*);
  if (with_values) {
    for (const attrib* a : *schema)
      per_record += a->is_char ? sizeof(t_str) : sizeof(t_int);
  }
  return per_record;
}

void relation::reserve_records(size_t n) {
  const size_t per_record = bytes_per_record(true);
  // A reservation beyond the address space (reachable only where size_t has 32 bits) is not
  // made: the product would wrap round to a small one. The reader counts its records before
  // equal ones are held once, so those that remain may still fit, chunk by chunk.
  if (n > std::numeric_limits<size_t>::max() / per_record) return;
  arena_.reserve(n * per_record);
}

void relation::reserve_places(size_t n) {
  const size_t per_record = bytes_per_record(false);
  if (n > std::numeric_limits<size_t>::max() / per_record) return;
  arena_.reserve(n * per_record);
}

void relation::adopt_values(value_store& store) {
  texts_outside_ = texts_outside_ || store.texts_outside_;
  store.texts_outside_ = false;
  arena_.adopt(store.arena_);
}

void relation::append_made(std::span<_type* const> values) {
  assert(recs.empty() || compare_records(*recs.rbegin(), values) <= 0);
  if (!recs.empty() && compare_records(*recs.rbegin(), values) == 0) {
    for (_type* v : values)
      release_value(v);
    return;
  }
  recs.emplace_hint(recs.end(), record(values.begin(), values.end(), &arena_));
}

void relation::release_before_forgetting(const record& rec) {
  if (texts_outside_) release_values(rec);
}

void relation::clear_recs() {
  for (const record& rec : recs)
    release_values(rec);
  recs.clear();
}

void print_relation(std::string& out, const relation& rel, const spill_fn& spill) {
  out += rel.rname;
  out += '(';
  bool first = true;
  for (const attrib* a : *rel.schema) {
    if (!first) out += ", ";
    first = false;
    out += a->name;
    if (a->is_char) {
      out += " char(";
      append_number(out, a->len);
      out += ')';
    } else {
      out += " int";
    }
  }
  out += ")\n";
  // Large relations are printed a round at a time. The records of a round are gathered in order
  // and cut into batches, which the cores print side by side into buffers of their own, each
  // taking the next batch not yet taken; the buffers are appended in order, so the text is the
  // same however many cores print it. Meanwhile this thread gathers the next round before it
  // joins in: the walk from record to record follows one link after another and cannot be
  // shared, and for records left far apart (by a selection that kept few) it costs about as
  // much as their printing.
  constexpr size_t kBatch = 4096;
  constexpr size_t kBatchesPerRound = 16;
  const size_t threads = rel.recs.size() < 2 * kBatch ? 1 : std::min<size_t>(hardware_threads(), 4);
  if (threads == 1) {
    for (const record& rec : rel.recs) {
      print_record(out, rec);
      if (spill && out.size() >= kSpillBytes) spill(out);
    }
    return;
  }
  auto it = rel.recs.begin();
  auto gather = [&it, &rel](std::vector<const record*>& round) {
    round.clear();
    for (; it != rel.recs.end() && round.size() < kBatch * kBatchesPerRound; ++it)
      round.push_back(&*it);
  };
  std::vector<const record*> rounds[2];
  for (auto& round : rounds)
    round.reserve(kBatch * kBatchesPerRound);
  std::vector<std::string> texts(kBatchesPerRound);
  gather(rounds[0]);
  for (size_t now = 0; !rounds[now].empty(); now = 1 - now) {
    const std::vector<const record*>& round = rounds[now];
    const size_t batches = (round.size() + kBatch - 1) / kBatch;
    std::atomic<size_t> taken{0};
    run_in_parallel(threads, [&](size_t t) {
      if (t == 0) gather(rounds[1 - now]);
      for (size_t b; (b = taken.fetch_add(1)) < batches;) {
        const size_t end = std::min(round.size(), (b + 1) * kBatch);
        // Records far apart cost a trip to memory each: their values are fetched a few records
        // ahead, so that those trips overlap.
        constexpr size_t kAhead = 8;
        for (size_t i = b * kBatch; i < end; ++i) {
          if (i + kAhead < end) {
            for (const _type* v : *round[i + kAhead])
              prefetch(v);
          }
          print_record(texts[b], *round[i]);
        }
      }
    });
    for (size_t b = 0; b < batches; ++b) {
      out += texts[b];
      texts[b].clear();
    }
    if (spill && out.size() >= kSpillBytes) spill(out);
  }
}

std::ostream& operator<<(std::ostream& os, relation* rel) {
  std::string text;
  print_relation(text, *rel);
  return os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace relalg
