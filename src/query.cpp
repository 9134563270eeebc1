#include "query.h"

#include <iterator>

#include "catalogue.h"
#include "common.h"
#include "operations.h"

namespace relalg {

namespace {

using front_end = std::unique_ptr<relation> (*)(std::string_view);

// The front end of each word of kOperatorWords, in the same order. Consulted in this order, for
// every text, with or without "(".
const front_end kFrontEnds[] = {rename, project, select, product, unionn, minuss};
static_assert(std::size(kFrontEnds) == kOperatorWords.size());

int g_depth = 0;  // how deep the current walk is nested

operand lookup(std::string_view name) {
  if (const relation* rel = find_relation(name)) return operand(*rel);
  std::string message = "relation named >>";
  message += name;
  message += "<< not found";
  diag(message);
  return operand(std::make_unique<relation>());
}

}  // namespace

std::unique_ptr<relation> operand::take() {
  if (owned_ == nullptr) owned_ = std::make_unique<relation>(*rel_);
  rel_ = nullptr;
  return std::move(owned_);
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

// Left sub-query first, so its diagnostics come first. A left operand that the front end owns
// is reshaped into the result when the operation allows it.
std::unique_ptr<relation> apply_binary(std::string_view args, reading_operation read,
                                       reshaping_operation reshape) {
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
  const operand right = evaluate_operand(ops.right);
  if (reshape != nullptr && left.owned()) return reshape(left.take(), right.get());
  return read(left.get(), right.get());
}

}  // namespace

std::unique_ptr<relation> product(std::string_view args) {
  return apply_binary(args, product, nullptr);
}

std::unique_ptr<relation> unionn(std::string_view args) {
  return apply_binary(args, unionn, unionn);
}

std::unique_ptr<relation> minuss(std::string_view args) {
  return apply_binary(args, minuss, minuss);
}

}  // namespace relalg
