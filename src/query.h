// The query evaluator: the keyword table, catalogue lookup, and the front end of each operator,
// which takes its argument text apart with the query syntax and applies its operation.
//
// Texts are read, never changed. Every function returning a relation hands its ownership to the
// caller; the returned pointer is never null, also for a malformed query.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "relation.h"
#include "syntax.h"

namespace relalg {

// Evaluates a query text (spaces already removed). A relation name yields a copy of the first
// catalogue relation of that name. Writes "relation named >>T<< not found" for a missing name,
// "debug please" for a call whose word is no keyword, and "query nested too deeply" past
// kMaxQueryDepth; each gives the empty relation.
std::unique_ptr<relation> evaluate(std::string_view text);

// What a sub-query gives its front end: a relation the front end owns, or, for a relation name,
// the catalogue relation itself (entry `at` of the catalogue), to be read in place. Catalogue
// relations are never changed, so reading one in place cannot be told from reading a copy;
// owning one takes a copy. In a run's evaluation (evaluate_query), a catalogue relation that no
// later lookup and no other live operand reads moves to its new owner instead.
class operand {
 public:
  explicit operand(std::unique_ptr<relation> owned)
      : owned_(std::move(owned)), rel_(owned_.get()) {}
  operand(const relation& catalogue_entry, size_t at);
  operand(operand&& other) noexcept;
  operand& operator=(operand&&) = delete;
  ~operand();

  const relation* get() const { return rel_; }
  // True when take() costs no copy.
  bool owned() const;
  // The relation to own: the one held, the catalogue relation itself where nothing else will
  // read it, or else a deep copy of it.
  std::unique_ptr<relation> take();

 private:
  friend operand evaluate_query(std::string_view text);
  void release_catalogue_entry();

  std::unique_ptr<relation> owned_;
  const relation* rel_;
  std::ptrdiff_t at_ = -1;  // the catalogue entry read in place, or -1
};

// evaluate() without the copy of a catalogue relation that a bare name would cost.
operand evaluate_operand(std::string_view text);

// Evaluates the query of a whole run (spaces already removed), like evaluate_operand. A catalogue
// relation may be taken out of the catalogue at its last lookup instead of being copied, so
// nothing may read the catalogue afterwards.
operand evaluate_query(std::string_view text);

// Front ends: each takes the argument text of its call.
std::unique_ptr<relation> rename(std::string_view args);
std::unique_ptr<relation> project(std::string_view args);
std::unique_ptr<relation> select(std::string_view args);
std::unique_ptr<relation> product(std::string_view args);
std::unique_ptr<relation> unionn(std::string_view args);
std::unique_ptr<relation> minuss(std::string_view args);

}  // namespace relalg
