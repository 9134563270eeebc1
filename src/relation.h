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
//   are never shared between records or relations; every operation builds its result from copies.
// - A value's tag matches its class (0 for t_int, 1 for t_str) and never changes once the value
//   has joined a record, since the order of the record set rests on it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// One value per schema entry, in schema order. The pointers are owned by the relation whose
// record set holds the record (or by the record_builder that is filling it).
using record = std::vector<_type*>;

// The record order (see the invariants above).
bool operator<(const record& a, const record& b);
// True when neither record sorts before the other.
bool operator==(const record& a, const record& b);

struct less_ {
  bool operator()(const record& a, const record& b) const { return a < b; }
};

// A schema entry. `len` is the declared length of a character attribute; it is printed and
// carried along, never used to pad or cut values.
class attrib {
 public:
  std::string name;
  bool is_char = false;
  int32_t len = 0;
};

// Owns the values of one record while it is being built; whatever it still holds when it is
// cleared or destroyed is released. A relation takes the values over with add_rec/append_rec.
class record_builder {
 public:
  record_builder() = default;
  record_builder(const record_builder&) = delete;
  record_builder& operator=(const record_builder&) = delete;
  ~record_builder() { clear(); }

  void push_int(int32_t v);
  void push_str(std::string_view v);
  // Appends a copy of `v` as its own kind.
  void push_copy(const _type& v);
  // Appends copies of every value of `rec`.
  void push_copies(const record& rec);
  void clear();

 private:
  friend class relation;
  record values_;
};

class relation {
 public:
  std::string rname;
  std::vector<attrib*>* schema;
  std::set<record, less_> recs;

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

  // Releases every record and its values; the name and the schema stay.
  void clear_recs();

 private:
  void release_schema();
};

// Appends the printed form of `rel` to `out`: the header line, then one line per record.
void print_relation(std::string& out, const relation& rel);

// Writes the printed form of `rel` to the stream.
std::ostream& operator<<(std::ostream& os, relation* rel);

}  // namespace relalg
