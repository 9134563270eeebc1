// The query evaluator: a query is taken apart once (parse_query) and then evaluated call by
// call: a relation name is looked up in the catalogue, and the front end of each operator
// evaluates its relation operands and applies its operation.
//
// Texts are read, never changed. Every function returning a relation hands its ownership to the
// caller; the returned pointer is never null, also for a malformed query.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "diagnostics.h"
#include "relation.h"
#include "syntax.h"

namespace relalg {

// Evaluates a query text (spaces already removed) over `cat`, writing its messages to `d`. A
// relation name yields a copy of the first catalogue relation of that name; nothing is taken out of
// the catalogue. Writes "relation named
// >>T<< not found" for a missing name, "debug please" for a call whose word is no keyword, and
// "query nested too deeply" past kMaxQueryDepth; each gives the empty relation.
std::unique_ptr<relation> evaluate(const catalogue& cat, std::string_view text, diagnostics& d);

// Hears the calls of an evaluation as they run (see evaluation::listen).
class evaluation_listener {
 public:
  virtual ~evaluation_listener() = default;
  // The call `n` starts; none of its operands has run yet.
  virtual void started(const query_node& n) = 0;
  // The call `n` has run and gives `result`, which its caller may change or take over right
  // after. `messages` holds the diagnostic lines written while it ran, its operands' included,
  // each with its line end, in the order relalg writes them. What the listener leaves in it is
  // written on in their place.
  virtual void finished(const query_node& n, const relation& result, std::string& messages) = 0;
};

// One evaluation of one query and what it knows while it runs: the query taken apart (each node
// knows its depth), and for each catalogue relation how many lookups the query still holds and
// how many operands read it in place right now.
//
// When a catalogue relation may move: only in an evaluation made with moves::at_last_lookup (a
// run's, once the catalogue has been printed), and only to an operand that takes it when no
// lookup of it is left in the query and no other operand reads it in place. Then it leaves the
// catalogue (its entry becomes null) instead of being copied, so nothing but this evaluation's
// operands may read the catalogue once it has run. In every other case taking one copies it.
// The messages and the result are those of evaluate(), either way.
class evaluation {
 public:
  enum class moves { never, at_last_lookup };

  // What a sub-query gives its front end: a relation the operand owns, or a catalogue relation
  // read in place. Catalogue relations are never changed, so reading one in place cannot be told
  // from reading a copy. An operand must not outlive the evaluation that gave it.
  class operand {
   public:
    explicit operand(std::unique_ptr<relation> owned)
        : owned_(std::move(owned)), rel_(owned_.get()) {}
    // Reads catalogue entry `at` in place, counted as one of its readers while `run` may move
    // relations.
    operand(evaluation& run, size_t at);
    operand(operand&& other) noexcept;
    operand& operator=(operand&&) = delete;
    ~operand();

    const relation* get() const { return rel_; }
    // True when take() costs no copy.
    bool owned() const;
    // The relation to own: the one held, the catalogue relation itself where it may move, or
    // else a deep copy of it.
    std::unique_ptr<relation> take();

   private:
    void stop_reading();

    std::unique_ptr<relation> owned_;
    const relation* rel_;
    evaluation* run_ = nullptr;  // where a catalogue entry is read in place and counted
    size_t at_ = 0;              // that entry
  };

  // Takes `query` (spaces already removed) apart, to be evaluated over `cat`, which it never
  // changes; both must outlive the evaluation.
  // Its messages go to `d`, which must outlive it too.
  evaluation(const catalogue& cat, std::string_view query, diagnostics& d);
  // The same over a catalogue whose relations may move (moves::at_last_lookup): it also counts
  // the lookups of each catalogue relation in the query.
  evaluation(catalogue& cat, std::string_view query, moves m, diagnostics& d);
  ~evaluation();
  evaluation(const evaluation&) = delete;
  evaluation& operator=(const evaluation&) = delete;

  // Evaluates the query, once: writes its messages in order and gives its result.
  operand run();

  // Has `listener` (borrowed; nullptr for none) hear every call of run() as it runs. Without
  // one, a call costs one test more.
  void listen(evaluation_listener* listener) { listener_ = listener; }

 private:
  operand evaluate(const query_node& n);
  operand evaluate_heard(const query_node& n);
  operand evaluate_call(const query_node& n);
  operand lookup(std::string_view name);
  std::unique_ptr<relation> rename_call(const query_node& n);
  std::unique_ptr<relation> project_call(const query_node& n);
  std::unique_ptr<relation> select_call(const query_node& n);
  using reading_operation = std::unique_ptr<relation> (*)(const relation*, const relation*);
  using reshaping_operation = std::unique_ptr<relation> (*)(std::unique_ptr<relation>,
                                                            const relation*);
  using merging_operation = std::unique_ptr<relation> (*)(std::unique_ptr<relation>,
                                                          std::unique_ptr<relation>);
  std::unique_ptr<relation> binary_call(const query_node& n, reading_operation read,
                                        reshaping_operation reshape,
                                        merging_operation merge = nullptr);
  void count_lookups(const query_node& n);
  bool may_take(size_t at) const;

  const catalogue& cat_;
  diagnostics& diags_;
  catalogue* const movable_;  // cat_, where its relations may move; nullptr otherwise
  const std::unique_ptr<query_node> tree_;
  const bool may_move_;
  evaluation_listener* listener_ = nullptr;
  // Per catalogue entry, where relations may move (empty otherwise): lookups the query still
  // holds, and operands reading it in place now.
  std::vector<size_t> lookups_left_;
  std::vector<size_t> readers_;
};

}  // namespace relalg
