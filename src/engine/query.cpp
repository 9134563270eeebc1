/*
 * Evaluates a parsed query tree by recursion: a node gets its operands as owned relations or as
 * catalogue relations read in place, then runs one operation over them. Where relations may move,
 * the constructor counts the lookups in the whole tree, a lookup counts its relation down, and an
 * operand reading in place counts as a reader until it is taken or destroyed. Those two counts
 * decide whether taking an operand moves or copies. A run uses the lookup counts up, so an
 * evaluation runs once.
 */
#include "query.h"

#include "diagnostics.h"
#include "messages.h"
#include "operations.h"

namespace relalg {

namespace {

std::vector<std::string> strings(const std::vector<piece>& pieces) {
  std::vector<std::string> out;
  out.reserve(pieces.size());
  for (const piece& p : pieces)
    out.emplace_back(p.text);
  return out;
}

}  // namespace

using operand = evaluation::operand;

operand::operand(evaluation& run, size_t at) : rel_(run.cat_.relations[at].get()), at_(at) {
  // Without moves readers_ is empty and must not be indexed; run_ then stays null.
  if (!run.may_move_) return;
  run_ = &run;
  ++run.readers_[at];
}

operand::operand(operand&& other) noexcept
    : owned_(std::move(other.owned_)), rel_(other.rel_), run_(other.run_), at_(other.at_) {
  // The reader count passes to the new operand: were run_ left set here, both destructors would
  // count the same reader down.
  other.rel_ = nullptr;
  other.run_ = nullptr;
}

operand::~operand() {
  stop_reading();
}

void operand::stop_reading() {
  // Clearing run_ makes a second call harmless, as when the destructor follows take().
  if (run_ != nullptr) --run_->readers_[at_];
  run_ = nullptr;
}

bool operand::owned() const {
  return owned_ != nullptr || (run_ != nullptr && run_->may_take(at_));
}

std::unique_ptr<relation> operand::take() {
  // Asked before stop_reading(), because may_take() expects this operand to be counted still.
  if (owned_ == nullptr && owned()) owned_ = std::move(run_->movable_->relations[at_]);
  if (owned_ == nullptr) owned_ = std::make_unique<relation>(*rel_);
  stop_reading();
  rel_ = nullptr;
  return std::move(owned_);
}

evaluation::evaluation(const catalogue& cat, std::string_view query, diagnostics& d)
    : cat_(cat), diags_(d), movable_(nullptr), tree_(parse_query(query)), may_move_(false) {}

evaluation::evaluation(catalogue& cat, std::string_view query, moves m, diagnostics& d)
    : cat_(cat),
      diags_(d),
      movable_(&cat),
      tree_(parse_query(query)),
      may_move_(m == moves::at_last_lookup) {
  if (!may_move_) return;
  lookups_left_.assign(cat.relations.size(), 0);
  readers_.assign(cat.relations.size(), 0);
  // The counts must cover the whole tree before anything runs, or an early operand could take a
  // relation that a later lookup needs.
  count_lookups(*tree_);
}

evaluation::~evaluation() = default;

void evaluation::count_lookups(const query_node& n) {
  if (n.what.kind == call_kind::name) {
    const std::ptrdiff_t at = cat_.find_index(n.what.text.text);
    if (at >= 0) ++lookups_left_[static_cast<size_t>(at)];
  }
  if (n.left) count_lookups(*n.left);
  if (n.right) count_lookups(*n.right);
}

bool evaluation::may_take(size_t at) const {
  // The one reader is the asking operand itself. In a union of A with A written as two operands,
  // both lookups are done but readers_ is 2, so neither side may take A.
  return lookups_left_[at] == 0 && readers_[at] == 1;
}

operand evaluation::run() {
  return evaluate(*tree_);
}

operand evaluation::lookup(std::string_view name) {
  const std::ptrdiff_t i = cat_.find_index(name);
  if (i >= 0) {
    const auto at = static_cast<size_t>(i);
    // Counted down before the operand exists, so the last lookup's operand already sees 0.
    if (may_move_) --lookups_left_[at];
    return operand(*this, at);
  }
  diags_.write(messages::relation_not_found(name));
  return operand(std::make_unique<relation>());
}

operand evaluation::evaluate(const query_node& n) {
  if (listener_ != nullptr) return evaluate_heard(n);
  return evaluate_call(n);
}

// The call's messages are held while it runs, so that the listener hears them; they are then
// written on, as they would have been.
operand evaluation::evaluate_heard(const query_node& n) {
  listener_->started(n);
  held_diagnostics held(diags_);
  operand result = evaluate_call(n);
  std::string messages = held.release();
  // Heard before the lines are written on, so what the listener changes in them is what gets
  // written.
  listener_->finished(n, *result.get(), messages);
  diags_.write_lines(messages);
  return result;
}

operand evaluation::evaluate_call(const query_node& n) {
  switch (n.what.kind) {
    case call_kind::too_deep:
      diags_.write(messages::kQueryTooDeep);
      return operand(std::make_unique<relation>());
    case call_kind::unknown:
      diags_.write(messages::kDebugPlease);
      return operand(std::make_unique<relation>());
    case call_kind::name:
      return lookup(n.what.text.text);
    case call_kind::operation:
      break;
  }
  switch (n.what.op) {
    case operator_kind::rename:
      return operand(rename_call(n));
    case operator_kind::project:
      return operand(project_call(n));
    case operator_kind::select:
      return operand(select_call(n));
    case operator_kind::product:
      return operand(binary_call(n, product, nullptr));
    case operator_kind::unionn:
      // The parameter types of binary_call pick a different overload of unionn for each argument.
      return operand(binary_call(n, unionn, unionn, unionn));
    case operator_kind::minuss:
      return operand(binary_call(n, minuss, minuss));
  }
  return operand(std::make_unique<relation>());
}

// The front ends below call the operations of operations.h, which their own names would hide.

std::unique_ptr<relation> evaluation::rename_call(const query_node& n) {
  const std::vector<std::string> names = strings(n.what.names);
  return relalg::rename(evaluate(*n.left).take(), n.what.new_name.text, names);
}

std::unique_ptr<relation> evaluation::project_call(const query_node& n) {
  const std::vector<std::string> names = strings(n.what.names);
  const operand source = evaluate(*n.left);
  return relalg::project(source.get(), names);
}

std::unique_ptr<relation> evaluation::select_call(const query_node& n) {
  operand source = evaluate(*n.left);
  // Taken only when that is free: otherwise select() copies just the matching records, where
  // take() would copy them all.
  if (source.owned()) return relalg::select(source.take(), n.what.right.text, diags_);
  return relalg::select(source.get(), n.what.right.text, diags_);
}

// Left sub-query first, so its diagnostics come first. A left operand that the front end owns
// is reshaped into the result when the operation allows it, and takes the right one's records
// over when that one is owned too and the operation allows that.
std::unique_ptr<relation> evaluation::binary_call(const query_node& n, reading_operation read,
                                                  reshaping_operation reshape,
                                                  merging_operation merge) {
  if (!n.what.has_comma) {
    // Both operands are the same query: its one evaluation serves as both.
    const operand both = once_for_both(diags_, [&] { return evaluate(*n.left); });
    return read(both.get(), both.get());
  }
  operand left = evaluate(*n.left);
  operand right = evaluate(*n.right);
  // Asked only after both operands have run, since the right one may look up the same relation. If
  // left is owned here, right cannot be reading the same relation, so reshaping left leaves right
  // intact.
  if (reshape != nullptr && left.owned()) {
    if (merge != nullptr && right.owned()) return merge(left.take(), right.take());
    return reshape(left.take(), right.get());
  }
  return read(left.get(), right.get());
}

std::unique_ptr<relation> evaluate(const catalogue& cat, std::string_view text, diagnostics& d) {
  // Made without moves, so a query that is just a relation name ends in a deep copy by take().
  evaluation plain(cat, text, d);
  return plain.run().take();
}

}  // namespace relalg
