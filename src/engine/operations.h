// The operations on relations. Each returns a relation owned by the caller. An operand given by
// pointer is only read, and the result shares nothing with it. An operand handed over as a
// unique_ptr is the caller's no more: it is reshaped into the result (the left one), or its
// records and their memory join the result (union's right one). Only selection writes
// diagnostics: those of its condition, record by record.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "relation.h"

namespace relalg {

// A copy named `new_name` whose entry i bears names[i]; entries beyond the list keep their names,
// names beyond the schema are ignored.
std::unique_ptr<relation> rename(const relation* a, std::string_view new_name,
                                 const std::vector<std::string>& names);

// "projection of " + a's name: for each requested name the first entry of that name (none when
// no entry has it), and each record cut down to those positions; equal records collapse.
std::unique_ptr<relation> project(const relation* a, const std::vector<std::string>& names);

// a's name and schema, with the records for which the condition holds (as suits() says). The
// condition is asked once per record, in record order, and writes its diagnostics to `d` each
// time.
std::unique_ptr<relation> select(const relation* a, std::string_view condition, diagnostics& d);

// a's name and schema, every record of a and of b once.
std::unique_ptr<relation> unionn(const relation* a, const relation* b);

// a's name and schema, the records of a that b does not hold.
std::unique_ptr<relation> minuss(const relation* a, const relation* b);

// The same operations on an operand that the caller hands over: the operand itself is renamed,
// or loses or gains records, and is returned as the result, which saves copying the records it
// keeps. Results print as above.
std::unique_ptr<relation> rename(std::unique_ptr<relation> a, std::string_view new_name,
                                 const std::vector<std::string>& names);
std::unique_ptr<relation> select(std::unique_ptr<relation> a, std::string_view condition,
                                 diagnostics& d);
std::unique_ptr<relation> unionn(std::unique_ptr<relation> a, const relation* b);
std::unique_ptr<relation> minuss(std::unique_ptr<relation> a, const relation* b);
// Both operands handed over: b's records join a with their values, none copied.
std::unique_ptr<relation> unionn(std::unique_ptr<relation> a, std::unique_ptr<relation> b);

// "product of A and B": a's entries then b's, and every pair of records joined, grouped by a's
// record in a's order.
std::unique_ptr<relation> product(const relation* a, const relation* b);

}  // namespace relalg
