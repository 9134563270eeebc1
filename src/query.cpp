#include "query.h"

#include <iterator>

#include "catalogue.h"
#include "diagnostics.h"
#include "operations.h"

namespace relalg {

namespace {

using front_end = std::unique_ptr<relation> (*)(std::string_view);

// The front end of each word of kOperatorWords, in the same order. Consulted in this order, for
// every text, with or without "(".
const front_end kFrontEnds[] = {rename, project, select, product, unionn, minuss};
static_assert(std::size(kFrontEnds) == kOperatorWords.size());

int g_depth = 0;  // how deep the current walk is nested

// During evaluate_query, for each catalogue entry: how many lookups the query still holds, and
// how many operands read it in place right now. A relation with neither left but the operand
// taking it may move. Empty outside evaluate_query, and then nothing moves.
std::vector<size_t> g_lookups_left;
std::vector<size_t> g_readers;

operand lookup(std::string_view name) {
  const std::ptrdiff_t i = find_relation_index(name);
  if (i >= 0) {
    const auto at = static_cast<size_t>(i);
    if (!g_lookups_left.empty()) --g_lookups_left[at];
    return operand(*r[at], at);
  }
  std::string message = "relation named >>";
  message += name;
  message += "<< not found";
  diag(message);
  return operand(std::make_unique<relation>());
}

// Counts the lookups that evaluate_operand(text) will make, walking the text exactly as the
// evaluator and the front ends do, without evaluating anything.
void count_lookups(std::string_view text, int depth, std::vector<size_t>& counts) {
  if (depth > kMaxQueryDepth) return;
  const outer_form f = take_outer_form(text);
  for (size_t i = 0; i < kOperatorWords.size(); ++i) {
    if (f.word != kOperatorWords[i]) continue;
    // Every front end evaluates its left operand; product, union and minus also the right one,
    // when there is a comma.
    const operand_split ops = split_operands(f.args);
    count_lookups(ops.left, depth + 1, counts);
    const bool binary = f.word == "product" || f.word == "union" || f.word == "minus";
    if (binary && ops.has_comma) count_lookups(ops.right, depth + 1, counts);
    return;
  }
  if (f.has_paren) return;
  const std::ptrdiff_t at = find_relation_index(text);
  if (at >= 0) ++counts[static_cast<size_t>(at)];
}

}  // namespace

operand::operand(const relation& catalogue_entry, size_t at)
    : rel_(&catalogue_entry), at_(static_cast<std::ptrdiff_t>(at)) {
  if (!g_readers.empty()) ++g_readers[at];
}

operand::operand(operand&& other) noexcept
    : owned_(std::move(other.owned_)), rel_(other.rel_), at_(other.at_) {
  other.rel_ = nullptr;
  other.at_ = -1;
}

operand::~operand() {
  release_catalogue_entry();
}

void operand::release_catalogue_entry() {
  if (at_ >= 0 && !g_readers.empty()) --g_readers[static_cast<size_t>(at_)];
  at_ = -1;
}

bool operand::owned() const {
  if (owned_ != nullptr) return true;
  if (at_ < 0 || g_lookups_left.empty()) return false;
  const auto at = static_cast<size_t>(at_);
  return g_lookups_left[at] == 0 && g_readers[at] == 1;
}

std::unique_ptr<relation> operand::take() {
  if (owned_ == nullptr && owned()) owned_ = std::move(r[static_cast<size_t>(at_)]);
  if (owned_ == nullptr) owned_ = std::make_unique<relation>(*rel_);
  release_catalogue_entry();
  rel_ = nullptr;
  return std::move(owned_);
}

operand evaluate_query(std::string_view text) {
  std::vector<size_t> counts(r.size());
  count_lookups(text, 1, counts);
  g_lookups_left = std::move(counts);
  g_readers.assign(r.size(), 0);
  operand result = evaluate_operand(text);
  // The result may still read a catalogue entry in place; nothing moves any more.
  result.release_catalogue_entry();
  g_lookups_left.clear();
  g_readers.clear();
  return result;
}

operand evaluate_operand(std::string_view text) {
  const nesting level(g_depth);
  if (level.depth() > kMaxQueryDepth) {
    diag("query nested too deeply");
    return operand(std::make_unique<relation>());
  }
  const outer_form f = take_outer_form(text);
  for (size_t i = 0; i < kOperatorWords.size(); ++i) {
    if (f.word == kOperatorWords[i]) return operand(kFrontEnds[i](f.args));
  }
  if (!f.has_paren) return lookup(text);
  diag("debug please");
  return operand(std::make_unique<relation>());
}

std::unique_ptr<relation> evaluate(std::string_view text) {
  return evaluate_operand(text).take();
}

std::unique_ptr<relation> rename(std::string_view args) {
  const operand_split ops = split_operands(args);
  const std::string_view w = ops.right;
  const size_t p = w.find('(');
  const std::string new_name(w.substr(0, p));
  std::vector<std::string> names;
  // "rename(R,S)" names no attributes: only the relation is renamed. Otherwise the list starts
  // after the "(" (or at the start without one) and ends at ")" or at the end of the text.
  if (p != std::string_view::npos) {
    names = cut_name_list(w, p + 1);
  } else if (w.find(')') != std::string_view::npos) {
    names = cut_name_list(w, 0);
  }
  return rename(evaluate_operand(ops.left).take(), new_name, names);
}

std::unique_ptr<relation> project(std::string_view args) {
  const operand_split ops = split_operands(args);
  const std::vector<std::string> names = cut_name_list(ops.right, 0);
  const operand source = evaluate_operand(ops.left);
  return project(source.get(), names);
}

std::unique_ptr<relation> select(std::string_view args) {
  const operand_split ops = split_operands(args);
  operand source = evaluate_operand(ops.left);
  if (source.owned()) return select(source.take(), ops.right);
  return select(source.get(), ops.right);
}

namespace {

using reading_operation = std::unique_ptr<relation> (*)(const relation*, const relation*);
using reshaping_operation = std::unique_ptr<relation> (*)(std::unique_ptr<relation>,
                                                          const relation*);
using merging_operation = std::unique_ptr<relation> (*)(std::unique_ptr<relation>,
                                                        std::unique_ptr<relation>);

// Left sub-query first, so its diagnostics come first. A left operand that the front end owns
// is reshaped into the result when the operation allows it, and takes the right one's records
// over when that one is owned too and the operation allows that.
std::unique_ptr<relation> apply_binary(std::string_view args, reading_operation read,
                                       reshaping_operation reshape,
                                       merging_operation merge = nullptr) {
  const operand_split ops = split_operands(args);
  if (!ops.has_comma) {
    // No comma: both operands are the same query. Evaluating it twice would give the same
    // relation and the same messages, and nesting such calls would double the work per level.
    held_diagnostics held;
    const operand both = evaluate_operand(ops.left);
    const std::string messages = held.release();
    write_diagnostics(messages);
    write_diagnostics(messages);
    return read(both.get(), both.get());
  }
  operand left = evaluate_operand(ops.left);
  operand right = evaluate_operand(ops.right);
  if (reshape != nullptr && left.owned()) {
    if (merge != nullptr && right.owned()) return merge(left.take(), right.take());
    return reshape(left.take(), right.get());
  }
  return read(left.get(), right.get());
}

}  // namespace

std::unique_ptr<relation> product(std::string_view args) {
  return apply_binary(args, product, nullptr);
}

std::unique_ptr<relation> unionn(std::string_view args) {
  return apply_binary(args, unionn, unionn, unionn);
}

std::unique_ptr<relation> minuss(std::string_view args) {
  return apply_binary(args, minuss, minuss);
}

}  // namespace relalg
