#include "explain.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "catalogue.h"
#include "condition.h"
#include "diagnostics.h"
#include "loader.h"
#include "numbers.h"
#include "query.h"
#include "reader.h"
#include "relation.h"
#include "shape.h"

namespace relalg {

namespace {

// A finished call's messages are written on to its caller in short: its first kShownMessages
// lines, each marked as an operand's, then one line counting the rest. Whatever the caller does
// with them (a call without a comma writes them twice) it does with the short form too, so the
// caller's count stays exact and its first lines are right, while no call holds more than its
// own lines and a few of each operand's. relalg's messages all start with a letter, so the two
// marks cannot be taken for one of them.
constexpr char kOperandLine = '\x01';
constexpr char kLeftOut = '\x02';

// Adds to a count that must not wrap: a call without a comma doubles its operand's count, so 64
// of them nested reach 2^64. Such a count stays at the largest number, read as "at least".
void add_to(size_t& count, size_t n) {
  count = n > SIZE_MAX - count ? SIZE_MAX : count + n;
}

// The lines of a call's held messages, told apart and counted.
void read_messages(std::string_view held, step& s) {
  while (!held.empty()) {
    const size_t nl = held.find('\n');
    std::string_view line = held.substr(0, nl);
    held = nl == std::string_view::npos ? std::string_view() : held.substr(nl + 1);
    if (!line.empty() && line[0] == kLeftOut) {
      size_t n = 0;
      std::from_chars(line.data() + 1, line.data() + line.size(), n);
      add_to(s.messages, n);
      continue;
    }
    const bool own = line.empty() || line[0] != kOperandLine;
    if (!own) line.remove_prefix(1);
    add_to(s.messages, 1);
    if (s.first_messages.size() < kShownMessages) s.first_messages.emplace_back(line);
    if (!own) continue;
    add_to(s.own_messages, 1);
    if (s.first_own_messages.size() < kShownMessages) s.first_own_messages.emplace_back(line);
  }
}

std::string short_form(const step& s) {
  std::string out;
  for (const std::string& line : s.first_messages) {
    out += kOperandLine;
    out += line;
    out += '\n';
  }
  if (s.messages > s.first_messages.size()) {
    out += kLeftOut;
    out += std::to_string(s.messages - s.first_messages.size());
    out += '\n';
  }
  return out;
}

// The header and the first `rows` records of `result`, printed by relalg's own printer.
void keep_result(const relation& result, size_t rows, step& s) {
  relation head;
  head.name(result.rname);
  for (const attrib* a : *result.schema)
    head.add_attrib(*a);
  for (const record& rec : result.recs) {
    if (head.recs.size() == rows) break;
    head.append_copy(rec);
  }
  std::string printed;
  print_relation(printed, head);
  std::string_view lines = printed;
  const size_t nl = lines.find('\n');
  s.header = lines.substr(0, nl);
  lines.remove_prefix(nl + 1);
  s.records.reserve(head.recs.size());
  while (!lines.empty()) {
    const size_t end = lines.find('\n');
    s.records.emplace_back(lines.substr(0, end));
    lines.remove_prefix(end + 1);
  }
  s.count = result.recs.size();
}

void mark(step& s) {
  if (s.kind != call_kind::operation) return;
  const std::vector<size_t> in = s.operand_counts();
  size_t total = 0;
  for (size_t n : in)
    total += n;
  s.dropped_all = s.count == 0 && total > 0;
  switch (s.op) {
    case operator_kind::select:
      s.held_for_all = !in.empty() && in[0] > 0 && s.count == in[0];
      break;
    case operator_kind::project:
      if (!in.empty() && in[0] > s.count) s.merged = in[0] - s.count;
      break;
    case operator_kind::unionn:
      if (total > s.count) s.merged = total - s.count;
      break;
    default:
      break;
  }
}

// At most this many notes about a condition's operands.
constexpr size_t kConditionNotes = 3;

std::string quoted_name(std::string_view name) {
  return "'" + std::string(name) + "'";
}

std::string attribute_list(const shape& s) {
  if (s.attributes.empty()) return "it has no attributes";
  std::string out = "there are ";
  for (size_t i = 0; i < s.attributes.size(); ++i) {
    if (i > 0) out += ", ";
    out += s.attributes[i].name;
  }
  return out;
}

// What a selection's condition meets in its operand's attributes, walked as relalg compiles it:
// operands that are neither an attribute nor a literal, and comparisons of attributes of two
// kinds, with their names beside relalg's positions.
class condition_notes {
 public:
  condition_notes(const shape& operand, std::vector<std::string>& notes)
      : operand_(operand), notes_(notes) {}

  void walk(std::string_view text, int depth) {
    if (depth > kMaxConditionDepth) return;
    const condition_call c = describe_condition(text);
    switch (c.kind) {
      case condition_kind::negation:
        walk(c.left.text, depth + 1);
        return;
      case condition_kind::both:
      case condition_kind::either:
        walk(c.left.text, depth + 1);
        if (c.has_comma) walk(c.right.text, depth + 1);
        return;
      case condition_kind::unknown:
        add(quoted_name(c.word.text) + " is no condition word");
        return;
      case condition_kind::comparison:
        break;
    }
    const auto name_at = [this](size_t i) -> std::string_view {
      return operand_.attributes[i].name;
    };
    const std::ptrdiff_t li = compared_attribute(operand_.attributes.size(), name_at, c.left.text);
    const std::ptrdiff_t ri = compared_attribute(operand_.attributes.size(), name_at, c.right.text);
    for (const auto& [p, i] : {std::pair{c.left, li}, std::pair{c.right, ri}}) {
      if (i < 0 && !is_literal(p.text)) {
        add("no attribute is named " + quoted_name(p.text) + " (" + attribute_list(operand_) + ")");
      }
    }
    if (li >= 0 && ri >= 0 &&
        operand_.attributes[static_cast<size_t>(li)].is_char !=
            operand_.attributes[static_cast<size_t>(ri)].is_char) {
      add("param " + std::to_string(li) + " is " + kind_of(li) + ", param " + std::to_string(ri) +
          " is " + kind_of(ri));
    }
  }

 private:
  static bool is_literal(std::string_view text) {
    return is_plain_number(text) || (text.size() >= 2 && text.front() == '\'');
  }

  std::string kind_of(std::ptrdiff_t i) const {
    const shape_attrib& a = operand_.attributes[static_cast<size_t>(i)];
    return quoted_name(a.name) + (a.is_char ? " (char)" : " (int)");
  }

  void add(std::string note) {
    if (notes_.size() >= kConditionNotes) return;
    if (std::find(notes_.begin(), notes_.end(), note) == notes_.end())
      notes_.push_back(std::move(note));
  }

  const shape& operand_;
  std::vector<std::string>& notes_;
};

void note(const query_node& n, step& s) {
  const call& c = n.what;
  if (c.text.at == 0 && c.text.text.starts_with(kByteOrderMark)) {
    s.notes.emplace_back(
        "the query starts with a UTF-8 byte-order mark, read as part of its first word");
  }
  if (c.kind == call_kind::unknown) {
    s.notes.push_back(quoted_name(c.word.text) + " is no operator");
    return;
  }
  if (c.kind != call_kind::operation || s.operands.empty()) return;
  const shape& left = s.operands[0]->result;
  const shape& right = s.operands.size() > 1 ? s.operands[1]->result : left;
  switch (c.op) {
    case operator_kind::select:
      condition_notes(left, s.notes).walk(c.right.text, 1);
      break;
    case operator_kind::unionn:
      if (!same_kinds(left, right) && s.operands.size() > 1 && s.operands[1]->count > 0)
        s.notes.emplace_back(
            "the operands' schemas differ: the right one's records stand under the left one's "
            "header as they are");
      break;
    case operator_kind::minuss:
      if (!same_kinds(left, right))
        s.notes.emplace_back("the operands' schemas differ: no record can be removed");
      break;
    default:
      break;
  }
}

// Builds the steps as the calls start and finish: a call's step is open while it runs, and
// joins its caller's operands when it finishes.
class step_recorder final : public evaluation_listener {
 public:
  explicit step_recorder(size_t rows) : rows_(rows) {}

  void started(const query_node& n) override {
    auto s = std::make_unique<step>();
    s->kind = n.what.kind;
    s->op = n.what.op;
    s->at = n.what.text.at;
    s->length = n.what.text.text.size();
    s->operand_twice =
        n.what.kind == call_kind::operation && takes_two_relations(n.what.op) && !n.what.has_comma;
    open_.push_back(std::move(s));
  }

  void finished(const query_node& n, const relation& result, std::string& messages) override {
    std::unique_ptr<step> s = std::move(open_.back());
    open_.pop_back();
    keep_result(result, rows_, *s);
    s->result = shape_of(result);
    read_messages(messages, *s);
    messages = short_form(*s);
    mark(*s);
    note(n, *s);
    if (open_.empty()) {
      root_ = std::move(s);
      return;
    }
    step& caller = *open_.back();
    s->used_twice = caller.operand_twice;
    caller.operands.push_back(std::move(s));
  }

  std::unique_ptr<step> take_root() { return std::move(root_); }

 private:
  size_t rows_;
  std::vector<std::unique_ptr<step>> open_;  // outermost first
  std::unique_ptr<step> root_;
};

}  // namespace

std::vector<size_t> step::operand_counts() const {
  std::vector<size_t> counts;
  for (const auto& o : operands)
    counts.push_back(o->count);
  if (operand_twice && counts.size() == 1) counts.push_back(counts[0]);
  return counts;
}

std::pair<size_t, size_t> explanation::span(const step& s) const {
  if (s.at == kNowhere) return {kNowhere, kNowhere};
  const size_t start = s.at < columns.size() ? columns[s.at] : line.size();
  if (s.length == 0) return {start, start};
  return {start, columns[s.at + s.length - 1] + 1};
}

std::string_view explanation::text(const step& s) const {
  const auto [start, end] = span(s);
  if (start == kNowhere) return {};
  return std::string_view(line).substr(start, end - start);
}

std::string_view explanation::query_text(const step& s) const {
  if (s.at == kNowhere) return {};
  return std::string_view(query).substr(s.at, s.length);
}

explanation explain(std::string input, size_t rows) {
  explanation out;
  out.rows = rows;
  catalogue cat;
  line_reader in(input);
  out.line = std::string(in.next());
  read_relations(in, cat);
  input = std::string();

  query_text q = query_of_line(out.line);
  out.query = std::move(q.text);
  out.columns = std::move(q.columns);
  // The messages are kept in the steps; what the query's call writes on ends here.
  std::string written;
  diagnostics kept(&written);
  step_recorder recorder(rows);
  {
    evaluation run(cat, out.query, evaluation::moves::at_last_lookup, kept);
    run.listen(&recorder);
    run.run();
  }
  out.root = recorder.take_root();
  return out;
}

}  // namespace relalg
