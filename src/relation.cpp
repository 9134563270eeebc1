/*
 * Holds relations in memory: a schema of separately allocated attributes and an ordered set of
 * records that point to separately allocated values. New values belong to a record_builder until
 * add_rec or append_rec moves them into the set or deletes them as a duplicate; both leave the
 * builder empty for the next record. From then on the relation owns the values, and clear_recs
 * frees them.
 */
#include "relation.h"

#include <algorithm>
#include <charconv>
#include <ostream>

namespace relalg {

namespace {

// The tag tells the class: both constructors set it and nothing changes it afterwards.
const t_int& as_int(const _type& v) {
  return static_cast<const t_int&>(v);
}
const t_str& as_str(const _type& v) {
  return static_cast<const t_str&>(v);
}

// Leaves dangling pointers in `rec`, so the caller must empty it before anything compares or reads
// its values.
void release_values(const record& rec) {
  for (_type* v : rec)
    delete v;
}

void append_number(std::string& out, int32_t n) {
  // The longest int32_t, -2147483648, takes 11 characters, so the conversion always fits.
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

}  // namespace

// Compares value by value, and a record that is a prefix of another comes first: (2,'b') <
// (2,'ba') < (10,'a').
bool operator<(const record& a, const record& b) {
  const size_t m = std::max(a.size(), b.size());
  for (size_t i = 0; i < m; ++i) {
    if (i >= a.size()) return true;
    if (i >= b.size()) return false;
    const _type& x = *a[i];
    const _type& y = *b[i];
    if (x.kind != y.kind) return x.kind < y.kind;
    if (x.kind == kIntKind) {
      const int32_t p = as_int(x).value, q = as_int(y).value;
      if (p != q) return p < q;
    } else {
      // std::string compares through char_traits<char>, which orders bytes as unsigned values.
      const int c = as_str(x).value.compare(as_str(y).value);
      if (c != 0) return c < 0;
    }
  }
  return false;
}

bool operator==(const record& a, const record& b) {
  return !(a < b) && !(b < a);
}

void record_builder::push_int(int32_t v) {
  values_.push_back(new t_int(v));
}

void record_builder::push_str(std::string_view v) {
  values_.push_back(new t_str(v));
}

// Allocates a new value, because sharing the pointer would have both owners delete it.
void record_builder::push_copy(const _type& v) {
  if (v.kind == kIntKind) {
    values_.push_back(new t_int(as_int(v)));
  } else {
    values_.push_back(new t_str(as_str(v)));
  }
}

void record_builder::push_copies(const record& rec) {
  for (const _type* v : rec)
    push_copy(*v);
}

void record_builder::clear() {
  release_values(values_);
  values_.clear();
}

relation::relation() : schema(new std::vector<attrib*>) {}

relation::relation(const relation& src) : rname(src.rname), schema(new std::vector<attrib*>) {
  schema->reserve(src.schema->size());
  for (const attrib* a : *src.schema)
    add_attrib(*a);
  record_builder b;
  for (const record& rec : src.recs) {
    b.push_copies(rec);
    append_rec(b);
  }
}

relation::~relation() {
  clear_recs();
  release_schema();
}

void relation::release_schema() {
  for (attrib* a : *schema)
    delete a;
  delete schema;
  schema = nullptr;
}

void relation::schemaa(std::vector<attrib*>* s) {
  // Without this test, the schema being installed would be deleted first.
  if (s == schema) return;
  release_schema();
  schema = s;
}

void relation::add_attrib(const attrib& a) {
  schema->push_back(new attrib(a));
}

void relation::add_rec(record_builder& b) {
  // Find the place first, so that a rejected record is never moved into the set.
  auto it = recs.lower_bound(b.values_);
  // lower_bound gives the first record not less than the new one, so if the new one is not less
  // either, they are equal.
  if (it != recs.end() && !(b.values_ < *it)) {
    b.clear();
    return;
  }
  recs.emplace_hint(it, std::move(b.values_));
  b.values_.clear();
}

void relation::append_rec(record_builder& b) {
  // Records arriving in ascending order need one comparison and no search. After (1) and (3), (5)
  // goes to the end, while add_rec inserts (2) and drops a second (3).
  if (recs.empty() || *recs.rbegin() < b.values_) {
    recs.emplace_hint(recs.end(), std::move(b.values_));
    b.values_.clear();
    return;
  }
  add_rec(b);
}

void relation::clear_recs() {
  for (const record& rec : recs)
    release_values(rec);
  recs.clear();
}

// Writes a header line, then one line per record, such as "R(a int, b char(8))" and "1,'x'".
void print_relation(std::string& out, const relation& rel) {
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
  // Each value prints as its own kind. For records that fit their schema this is the kind the
  // schema declares; records that do not fit (a union of unequal operands) still print safely.
  for (const record& rec : rel.recs) {
    for (size_t i = 0; i < rec.size(); ++i) {
      if (i > 0) out += ',';
      const _type& v = *rec[i];
      if (v.kind == kIntKind) {
        append_number(out, as_int(v).value);
      } else {
        out += '\'';
        out += as_str(v).value;
        out += '\'';
      }
    }
    out += '\n';
  }
}

std::ostream& operator<<(std::ostream& os, relation* rel) {
  std::string text;
  print_relation(text, *rel);
  return os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace relalg
