// Helpers shared by the unit tests: relations from text, printed forms, captured diagnostics.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalogue.h"
#include "diagnostics.h"
#include "query.h"
#include "relation.h"

namespace relalg::test {

// Diagnostics that collect every line written to them.
class captured_diagnostics : public diagnostics {
 public:
  captured_diagnostics() : diagnostics(&text_) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The catalogue of relation blocks (the part of an input file after the query line).
catalogue load_catalogue(std::string_view blocks);

// A test with a catalogue of its own, and the evaluation over it.
class CatalogueTest : public ::testing::Test {
 protected:
  // Loads relation blocks into the catalogue, replacing what it held.
  void load_catalogue(std::string_view blocks) { cat = test::load_catalogue(blocks); }
  std::unique_ptr<relation> evaluate(std::string_view query, diagnostics& d) const {
    return relalg::evaluate(cat, query, d);
  }
  // The same, its messages kept in `messages`.
  std::unique_ptr<relation> evaluate(std::string_view query) {
    return relalg::evaluate(cat, query, messages);
  }

  catalogue cat;
  captured_diagnostics messages;
};

// One relation from a header line and data lines, read the way the reader reads them.
std::unique_ptr<relation> make_relation(std::string_view header,
                                        const std::vector<std::string>& lines = {});

std::string printed(const relation& rel);

// relalg's report of a whole input without its first line (the query as written), then
// "messages:" and the messages it wrote.
std::string report_of(const std::string& input);

using field = std::variant<int32_t, std::string>;

// A record whose values it owns; for tests of the record order.
class owned_record {
 public:
  owned_record(std::initializer_list<field> fields);
  owned_record(const owned_record&) = delete;
  owned_record& operator=(const owned_record&) = delete;
  ~owned_record();
  const record& get() const { return rec_; }

 private:
  record rec_;
};

}  // namespace relalg::test
