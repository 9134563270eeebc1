/*
 * Cuts the text of queries and conditions into pieces by looking for parentheses and commas, and
 * notes where each piece stands. query_of_line first strips the spaces; parse_query then builds a
 * tree, in which take_apart has describe_call cut one call and recurses into its relation
 * operands. describe_condition makes the same outer cuts for one condition but does not descend
 * into nested ones. Malformed text is not rejected here: it still yields pieces, or a kind that
 * tells the caller.
 */
#include "syntax.h"

#include "memory.h"

namespace relalg {

outer_form take_outer_form(std::string_view text) {
  outer_form f;
  const size_t p = text.find('(');
  if (p == std::string_view::npos) {
    f.word = text;
    // Even without "(" the last character goes: "union" has the arguments "unio". The test for
    // empty text keeps size() - 1 from wrapping around.
    f.args = text.substr(0, text.empty() ? 0 : text.size() - 1);
    return f;
  }
  f.has_paren = true;
  // For "select(R,EQ(a,1))" p is 6 and the size 17, so the arguments are the 9 characters from 7:
  // "R,EQ(a,1)".
  f.word = text.substr(0, p);
  // p + 1 <= size; the last character is dropped unless it is the "(" itself.
  f.args = text.size() - p >= 2 ? text.substr(p + 1, text.size() - p - 2) : std::string_view();
  return f;
}

// "f(a,b),c" gives 6, as the comma at 3 is at depth 1. After a surplus ")" the depth is -1, so
// "a),b" gives -1.
std::ptrdiff_t findfirstcolonoutofpharses(std::string_view text) {
  std::ptrdiff_t depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',' && depth == 0) return static_cast<std::ptrdiff_t>(i);
    if (c == '(') ++depth;
    if (c == ')') --depth;
  }
  return -1;
}

operand_split split_operands(std::string_view text) {
  const std::ptrdiff_t c = findfirstcolonoutofpharses(text);
  if (c < 0) return {text, text, false};
  const auto at = static_cast<size_t>(c);
  // A comma at the very end leaves the right part empty: at + 1 is then the size, which substr
  // accepts.
  return {text.substr(0, at), text.substr(at + 1), true};
}

std::vector<std::string> cut_name_list(std::string_view text, size_t from) {
  const std::vector<std::string_view> views = cut_names(text, from);
  return {views.begin(), views.end()};
}

// At least one name comes back, since the end of the list also closes a name: "A,,B)" gives "A",
// "" and "B", and an empty text gives one empty name.
std::vector<std::string_view> cut_names(std::string_view text, size_t from) {
  std::vector<std::string_view> names;
  size_t start = from;
  for (size_t i = from;; ++i) {
    const bool end = i >= text.size() || text[i] == ')';
    if (end || text[i] == ',') {
      // substr throws when its start is past the end, which a large `from` could cause; the test
      // gives an empty view instead.
      names.emplace_back(start < text.size() ? text.substr(start, i - start) : std::string_view());
      if (end) return names;
      start = i + 1;
    }
  }
}

// operator_of() reads kOperators by position.
static_assert([] {
  // A row of kOperators out of step with operator_kind stops the build here.
  for (size_t i = 0; i < kOperators.size(); ++i) {
    if (static_cast<size_t>(kOperators[i].op) != i) return false;
  }
  return true;
}());

const operator_word* find_operator(std::string_view word) {
  for (const operator_word& o : kOperators) {
    if (o.word == word) return &o;
  }
  return nullptr;
}

const condition_word* find_condition_word(std::string_view word) {
  for (const condition_word& w : kConditionWords) {
    if (w.word == word) return &w;
  }
  return nullptr;
}

// Both members grow together, one entry per kept byte: "a (R" gives "a(R" with columns 0, 2, 3.
query_text query_of_line(std::string_view line) {
  query_text q;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') continue;
    q.text += line[i];
    q.columns.push_back(i);
  }
  return q;
}

namespace {

// `part`, a view into `text`, as a piece; `text` stands at `at`.
piece piece_of(std::string_view text, size_t at, std::string_view part) {
  // Places add up: a part at offset 2 of a text that stands at 7 is at 9. A null view is sorted
  // out before offset_within is asked.
  const size_t offset =
      at == kNowhere || part.data() == nullptr ? std::string_view::npos : offset_within(text, part);
  if (offset == std::string_view::npos) return {part, kNowhere};
  return {part, at + offset};
}

// rename's right operand: the new name up to the first "(", then the attribute names. Without
// "(", a ")" still opens a list at the start; "rename(R,S)" names no attributes.
std::vector<std::string_view> rename_names(std::string_view right, std::string_view& new_name) {
  const size_t p = right.find('(');
  new_name = right.substr(0, p);
  if (p != std::string_view::npos) return cut_names(right, p + 1);
  // Here the new name is still the whole text: "S,x)" gives the new name "S,x)" and the names "S"
  // and "x".
  if (right.find(')') != std::string_view::npos) return cut_names(right, 0);
  return {};
}

std::unique_ptr<query_node> take_apart(std::string_view text, size_t at, int depth) {
  auto n = std::make_unique<query_node>();
  n->depth = depth;
  // Tested before the text is cut, so the recursion stops here: a call at depth 1000 is still
  // taken apart, its operand at 1001 becomes a leaf with only its text set.
  if (depth > kMaxQueryDepth) {
    n->what.kind = call_kind::too_deep;
    n->what.text = piece_of(text, at, text);
    return n;
  }
  n->what = describe_call(text, at);
  if (n->what.kind != call_kind::operation) return n;
  // Passing on the operand's own place makes offsets at each level count from the start of the
  // whole query.
  n->left = take_apart(n->what.left.text, n->what.left.at, depth + 1);
  if (n->what.evaluates_right()) {
    n->right = take_apart(n->what.right.text, n->what.right.at, depth + 1);
  }
  return n;
}

// The whole text and its outer form, as pieces of `c`.
outer_form take_pieces(std::string_view text, size_t at, call_pieces& c) {
  const outer_form f = take_outer_form(text);
  c.text = piece_of(text, at, text);
  c.word = piece_of(text, at, f.word);
  c.args = piece_of(text, at, f.args);
  return f;
}

// The operand split of the arguments, as pieces of `c`.
operand_split split_arguments(std::string_view text, size_t at, const outer_form& f,
                              call_pieces& c) {
  const operand_split ops = split_operands(f.args);
  c.left = piece_of(text, at, ops.left);
  c.right = piece_of(text, at, ops.right);
  c.has_comma = ops.has_comma;
  return ops;
}

}  // namespace

// For "rename(R,S(x,y))" at 0, left is "R" at 7, right "S(x,y)" at 9, the new name "S" at 9, and
// the names "x" at 11 and "y" at 13.
call describe_call(std::string_view text, size_t at) {
  const auto place = [&](std::string_view part) { return piece_of(text, at, part); };
  call c;
  const outer_form f = take_pieces(text, at, c);
  const operator_word* o = find_operator(f.word);
  if (o == nullptr) {
    // The operator table was asked first, so a bare "union" is an operation and cannot name a
    // relation. On this return left and right stay empty.
    c.kind = f.has_paren ? call_kind::unknown : call_kind::name;
    return c;
  }
  c.kind = call_kind::operation;
  c.op = o->op;
  const operand_split ops = split_arguments(text, at, f, c);
  std::vector<std::string_view> names;
  if (o->second == second_operand::new_name) {
    std::string_view new_name;
    names = rename_names(ops.right, new_name);
    c.new_name = place(new_name);
  } else if (o->second == second_operand::attribute_names) {
    names = cut_names(ops.right, 0);
  }
  c.names.reserve(names.size());
  for (std::string_view name : names)
    c.names.push_back(place(name));
  return c;
}

condition_call describe_condition(std::string_view text, size_t at) {
  condition_call c;
  const outer_form f = take_pieces(text, at, c);
  // A word not in the table keeps the kind unknown, yet its arguments are still split below.
  if (const condition_word* w = find_condition_word(f.word)) {
    c.kind = w->kind;
    c.op = w->op;
  }
  // NOT leaves before the split: "NOT(x,y)" has left "x,y" at 4, and has_comma stays false despite
  // the comma.
  if (c.kind == condition_kind::negation) {
    c.left = c.args;
    return c;
  }
  split_arguments(text, at, f, c);
  return c;
}

std::unique_ptr<query_node> parse_query(std::string_view query) {
  return take_apart(query, 0, 1);
}

}  // namespace relalg
