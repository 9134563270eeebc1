#include "operations.h"

#include "condition.h"

namespace relalg {

namespace {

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
  auto res = std::make_unique<relation>(*a);
  res->name(std::string(new_name));
  std::vector<attrib*>& schema = *res->schemaa();
  for (size_t i = 0; i < schema.size() && i < names.size(); ++i)
    schema[i]->name = names[i];
  return res;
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
  record_builder b;
  for (const record& rec : a->recs) {
    for (size_t pos : positions) {
      // A record shorter than its schema (only a union of unequal operands makes one) simply
      // has nothing to give at that position.
      if (pos < rec.size()) b.push_copy(*rec[pos]);
    }
    res->append_rec(b);
  }
  return res;
}

std::unique_ptr<relation> select(const relation* a, std::string_view condition) {
  auto res = empty_like(a);
  record_builder b;
  for (const record& rec : a->recs) {
    if (!suits(rec, condition, a->schema)) continue;
    b.push_copies(rec);
    res->append_rec(b);
  }
  return res;
}

std::unique_ptr<relation> unionn(const relation* a, const relation* b) {
  auto res = empty_like(a);
  record_builder builder;
  // Both record sets are in record order, so a merge hands the result its records in order.
  auto x = a->recs.begin();
  auto y = b->recs.begin();
  while (x != a->recs.end() || y != b->recs.end()) {
    const record* next;
    if (y == b->recs.end() || (x != a->recs.end() && *x < *y)) {
      next = &*x++;
    } else if (x == a->recs.end() || *y < *x) {
      next = &*y++;
    } else {
      next = &*x++;
      ++y;
    }
    builder.push_copies(*next);
    res->append_rec(builder);
  }
  return res;
}

std::unique_ptr<relation> minuss(const relation* a, const relation* b) {
  auto res = empty_like(a);
  record_builder builder;
  auto y = b->recs.begin();
  for (const record& rec : a->recs) {
    while (y != b->recs.end() && *y < rec)
      ++y;
    if (y != b->recs.end() && !(rec < *y)) continue;
    builder.push_copies(rec);
    res->append_rec(builder);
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
  record_builder builder;
  for (const record& x : a->recs) {
    for (const record& y : b->recs) {
      builder.push_copies(x);
      builder.push_copies(y);
      res->append_rec(builder);
    }
  }
  return res;
}

}  // namespace relalg
