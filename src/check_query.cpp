/*
 * Predicts what relalg will make of a query line and reports the surprises as findings with file
 * columns. The checker copies the line without its spaces into q_, runs the checks that need only
 * the text, then walks the nested calls from the outside in. The walk returns the schema a
 * sub-query would have, and conditions are checked against it. The pieces handed around are views
 * into q_, so their offset in it leads back to a column. A shape that is not known silences the
 * checks that need a schema, so one mistake does not set off a string of others.
 */
#include "check_query.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "common.h"
#include "condition.h"
#include "query.h"
#include "syntax.h"

namespace relalg {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The size test keeps a lone quote from counting as both its own start and end: '' is quoted, a
// single ' is not.
bool is_quoted(std::string_view t) {
  return t.size() >= 2 && t.front() == '\'' && t.back() == '\'';
}

// A text that reads as a name rather than a literal: a letter or "_" first, then letters,
// digits, "_" and "." (for the qualified names people try).
bool looks_like_name(std::string_view t) {
  // The ranges are spelled out, so the answer does not depend on the locale.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  // A digit in front rules a text out: R.a and _x1 read as names, 5a and .a do not.
  if (t.empty() || !letter(t[0])) return false;
  for (const char c : t) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.') return false;
  }
  return true;
}

// Gives the quoted name and then, for attributes a and b, " (a, b)"; a shape without attributes
// ends in " ()".
std::string names_of(const shape& s) {
  std::string out = quoted(s.name) + " (";
  for (size_t i = 0; i < s.attributes.size(); ++i) {
    if (i > 0) out += ", ";
    out += s.attributes[i].name;
  }
  return out + ")";
}

// Like names_of but with the kinds, for the schema finding, where relations differ by kind and the
// attribute names play no part.
std::string kinds_of(const shape& s) {
  std::string out = quoted(s.name) + " (";
  for (size_t i = 0; i < s.attributes.size(); ++i) {
    if (i > 0) out += ", ";
    out += s.attributes[i].is_char ? "char" : "int";
  }
  return out + ")";
}

// The views point into the strings of s, so the result must be used before s is changed or
// destroyed.
std::vector<std::string_view> attribute_names(const shape& s) {
  std::vector<std::string_view> names;
  for (const shape_attrib& a : s.attributes)
    names.push_back(a.name);
  return names;
}

std::string relalg_writes(std::string_view message) {
  return "relalg writes \"" + std::string(message) + "\"";
}

// Starts with a semicolon because it is appended to another note, and only when the name in
// question contains a '.'.
const std::string kQualifiedNote =
    "; relalg has no qualified names (R.a): rename one relation's attributes apart, then compare "
    "the new names";

// Serves one line and one run: q_, column_ and the flags are filled as it goes and never reset.
// The line, the relations and the finding list are held by view or reference and must outlive it.
class query_checker {
 public:
  query_checker(std::string_view line, const std::vector<shape>& relations, finding_list& out)
      : line_(line), relations_(relations), out_(out) {}

  // The order matters. q_ and column_ must be complete before the walk, because the walk's views
  // point into q_, and the literals with a risky byte can be judged only after it, when intact_ is
  // filled.
  void run() {
    size_t from = 0;
    if (line_.starts_with(kByteOrderMark)) {
      add_at("bom", 1, severity::error, "the file starts with a UTF-8 byte-order mark",
             "relalg reads its three bytes as part of the query's first word, so the query "
             "fails and the result is the empty relation; save the file without one");
      // The rest is checked as if the mark were not there, so its first word is still recognised;
      // columns go on counting the three bytes, and the query starts at column 4.
      from = kByteOrderMark.size();
    }
    // Only ' ' is dropped, and column_ gets one entry for each byte kept, so the two stay equally
    // long and the columns ascend. "a (b" gives "a(b" with columns 1, 3 and 4.
    for (size_t i = from; i < line_.size(); ++i) {
      if (line_[i] == ' ') continue;
      q_ += line_[i];
      column_.push_back(i + 1);
    }
    end_column_ = line_.size() + 1;
    check_tabs();
    check_text_literals();
    check_parentheses();
    // Also true of a line of nothing but spaces. Returning here spares the walk a second finding
    // about a relation with an empty name.
    if (q_.empty()) {
      add_at("empty query", from + 1, severity::error, "the query line is empty",
             relalg_writes("relation named >><< not found") + " and reports the empty relation");
      return;
    }
    walk(q_, 1);
    // l.open counts from 0 and columns from 1, hence the + 1. With EQ(a,'f(1,2)') the comma lies
    // inside parentheses, the literal arrives whole and nothing is reported; with EQ(a,'x,y') it
    // is cut, and the warning stands at the comma.
    for (const risky_literal& l : risky_) {
      if (intact_.count(q_index(l.open + 1)) != 0) continue;
      add_at("literal cut", l.at + 1, severity::warning,
             std::string("a '") + l.c + "' inside a text literal",
             "quotes do not protect ',', '(' or ')': relalg's operand split and parenthesis "
             "count see it, so the query is taken apart in the wrong place");
    }
  }

 private:
  // The file column of a view into the query (spaces removed). A view at the query's very end,
  // or one that points elsewhere (as empty ones may), stands at the end of the line.
  size_t column_of(std::string_view part) const {
    // The null test keeps a default-made view away from offset_within. The npos it yields is not
    // below q_.size(), so such a view lands on end_column_ like one at the query's end.
    const size_t at = part.data() == nullptr ? std::string_view::npos : offset_within(q_, part);
    return at < q_.size() ? column_[at] : end_column_;
  }

  // The index in q_ of the byte at a file column, or q_.size().
  size_t q_index(size_t column) const {
    // Binary search works because column_ ascends. With columns 1, 3 and 4, column 3 gives index
    // 1. The caller asks for an opening quote, which is never dropped, so the match is exact.
    return static_cast<size_t>(std::lower_bound(column_.begin(), column_.end(), column) -
                               column_.begin());
  }

  // A text operand as a comparison gets it, from quote to quote, reached the comparison whole.
  void mark_intact(std::string_view operand) {
    // The literal is remembered by its place and not by its text, so two equal literals in one
    // query are judged apart.
    const size_t at = offset_within(q_, operand);
    if (is_quoted(operand) && at != std::string_view::npos) intact_.insert(at);
  }

  // Takes a file column counted from 1. The line is fixed at 1, where the query stands.
  void add_at(std::string_view kind, size_t column, severity level, std::string text,
              std::string note = {}) {
    out_.add(kind, finding{1, column, level, std::move(text), std::move(note)});
  }

  // part must be a view into q_ for the finding to stand at its place; a copy of the same text
  // would be put at the end of the line.
  void add(std::string_view kind, std::string_view part, severity level, std::string text,
           std::string note = {}) {
    add_at(kind, column_of(part), level, std::move(text), std::move(note));
  }

  // Scans the line as it stands in the file, so i + 1 is the column without a detour through
  // column_.
  void check_tabs() {
    for (size_t i = 0; i < line_.size(); ++i) {
      if (line_[i] == '\t') {
        add_at("tab", i + 1, severity::warning, "a tab in the query",
               "relalg removes only spaces from the query; the tab stays part of the word or "
               "name it touches");
      }
    }
  }

  // Quotes mean nothing to the query syntax, so what a text literal holds is seen by it.
  void check_text_literals() {
    // open holds the index of the opening quote, or npos outside a literal. The two flags limit a
    // literal to one finding about spaces and one risky entry, however many such bytes it holds.
    size_t open = std::string_view::npos;
    bool spaces = false, cut = false;
    for (size_t i = 0; i < line_.size(); ++i) {
      const char c = line_[i];
      if (open == std::string_view::npos) {
        if (c == '\'') {
          open = i;
          spaces = cut = false;
        }
        continue;
      }
      if (c == '\'') {
        open = std::string_view::npos;
      } else if (c == ' ' && !spaces) {
        spaces = true;
        // Rebuilds the literal as relalg will see it, from quote to quote: 'New York' becomes
        // 'NewYork'. Without a closing quote it runs to the end of the line.
        std::string kept;
        for (size_t j = open; j < line_.size(); ++j) {
          if (line_[j] != ' ') kept += line_[j];
          // j > open keeps the opening quote from being taken for the closing one.
          if (j > open && line_[j] == '\'') break;
        }
        add_at("literal spaces", i + 1, severity::warning, "a space inside a text literal",
               "relalg removes every space from the query before evaluating it, so it compares "
               "with " +
                   kept);
      } else if ((c == ',' || c == '(' || c == ')') && !cut) {
        // Whether it does harm shows only once the walk has seen where the cuts fall.
        cut = true;
        risky_.push_back({open, i, c});
      }
    }
  }

  // Works on q_ and pays no heed to quotes, so a parenthesis inside a text literal counts too, as
  // it does for relalg. It reports one finding at most.
  void check_parentheses() {
    std::vector<size_t> open;
    for (size_t i = 0; i < q_.size(); ++i) {
      if (q_[i] == '(') open.push_back(i);
      if (q_[i] != ')') continue;
      if (open.empty()) {
        add_at("parentheses", column_[i], severity::error, "this ')' closes no '('",
               "relalg does not match parentheses: it drops the last character of each call "
               "and cuts operands at commas outside parentheses, so the query is taken apart "
               "differently from what it says");
        // After one stray ')' the pairing of the rest means little, so the check ends here.
        return;
      }
      open.pop_back();
    }
    if (!open.empty()) {
      // The last one left on the stack is reported. In select(R,EQ(a,1) the only ')' closes the
      // second '(', which leaves the one after select.
      add_at("parentheses", column_[open.back()], severity::error, "this '(' is never closed",
             "relalg does not match parentheses: it drops the last character of each call, "
             "so the query is taken apart differently from what it says");
    }
  }

  // Returns the schema that the sub-query in text will have, or a shape that is not known after a
  // mistake. depth is 1 for the whole query and grows by one with each operand entered.
  shape walk(std::string_view text, int depth) {
    // Bounds the recursion as well as reporting: a query of exactly kMaxQueryDepth levels is still
    // walked.
    if (depth > kMaxQueryDepth) {
      if (!deep_reported_) {
        // Several branches can pass the limit; only the first is reported.
        deep_reported_ = true;
        add("deep query", text, severity::error,
            "the query is nested more than " + std::to_string(kMaxQueryDepth) + " levels deep",
            relalg_writes("query nested too deeply") + " and uses the empty relation there");
      }
      return {};
    }
    const outer_form f = take_outer_form(text);
    if (f.word == "rename") return rename(f.word, f.args, depth);
    if (f.word == "project") return project(f.word, f.args, depth);
    if (f.word == "select") return select(f.word, f.args, depth);
    if (f.word == "product" || f.word == "union" || f.word == "minus") {
      return binary(f.word, f.args, depth);
    }
    // Without a '(' the text is a relation name and is looked up whole. What remains after this
    // line is a call with an unknown word, or with none, as in (R).
    if (!f.has_paren) return lookup(text);
    std::vector<std::string_view> words(kOperatorWords.begin(), kOperatorWords.end());
    add("operator", text, severity::error,
        f.word.empty() ? std::string("a '(' with no operator before it")
                       : quoted(f.word) + " is not an operator" + did_you_mean(f.word, words),
        relalg_writes("debug please") +
            " and uses the empty relation; the operators are rename, project, select, "
            "product, union and minus");
    return {};
  }

  // Names must match exactly, in case too. With two relations of one name the first is used, and
  // the caller gets a copy that it may rename freely.
  shape lookup(std::string_view name) {
    for (const shape& s : relations_) {
      if (s.name == name) return s;
    }
    std::vector<std::string_view> names;
    for (const shape& s : relations_)
      names.push_back(s.name);
    add("relation", name, severity::error,
        "no relation named " + quoted(name) + did_you_mean(name, names),
        relalg_writes("relation named >>" + std::string(name) + "<< not found") +
            " and uses the empty relation");
    return {};
  }

  // A call whose arguments have no comma at depth 0: relalg uses the whole text twice.
  void one_operand(std::string_view word, std::string_view what, std::string note) {
    add("one operand", word, severity::warning, quoted(word) + " " + std::string(what),
        std::move(note));
  }

  // A front end's operand split; without a comma, a finding that relalg uses the whole
  // argument text as both the relation and `second`.
  operand_split split(std::string_view word, std::string_view args, std::string_view what,
                      std::string_view second) {
    const operand_split ops = split_operands(args);
    if (!ops.has_comma) {
      one_operand(word, what,
                  "without a ',' outside parentheses relalg uses " + quoted(args) +
                      " as both the relation and " + std::string(second));
    }
    return ops;
  }

  // Selecting removes records and leaves the schema alone, so the operand's shape is passed on as
  // it is.
  shape select(std::string_view word, std::string_view args, int depth) {
    const operand_split ops = split(word, args, "has no condition", "the condition");
    shape s = walk(ops.left, depth + 1);
    // Condition depth starts afresh at 1, apart from the query's. The condition is checked even if
    // s is not known, since its words can be judged without a schema.
    if (ops.has_comma) condition(ops.right, s, 1);
    return s;
  }

  // Builds the schema in the order of the name list. From attributes a and b, the names b, x and b
  // give b and b, with one finding for x.
  shape project(std::string_view word, std::string_view args, int depth) {
    const operand_split ops = split(word, args, "names no attributes", "the list of names");
    const std::vector<std::string_view> names = cut_names(ops.right, 0);
    const shape s = walk(ops.left, depth + 1);
    if (!s.known) return {};
    shape result;
    result.known = true;
    result.name = "projection of " + s.name;
    for (std::string_view n : names) {
      const shape_attrib* found = nullptr;
      // The first attribute of a name is taken here, while a comparison takes the last one (see
      // position).
      for (const shape_attrib& a : s.attributes) {
        if (a.name == n) {
          found = &a;
          break;
        }
      }
      if (found != nullptr) {
        // Without a comma the names come from the relation's own text, and split has already
        // reported that, so a missing name is not reported again.
        result.attributes.push_back(*found);
      } else if (ops.has_comma) {
        add("attribute", n, severity::warning,
            (n.empty() ? std::string("an empty name") : "no attribute " + quoted(n)) + " in " +
                names_of(s) + did_you_mean(n, attribute_names(s)),
            "relalg leaves it out of the projection" +
                (n.find('.') != std::string_view::npos ? kQualifiedNote : std::string()));
      }
    }
    return result;
  }

  // New names go to the attributes by position, and kinds stay. For S(x,y) the new name is S and
  // the names start at index 2; for a plain S the list is empty and the attributes keep their
  // names.
  shape rename(std::string_view word, std::string_view args, int depth) {
    const operand_split ops = split(word, args, "gives no new name", "the new name");
    const std::string_view w = ops.right;
    const size_t p = w.find('(');
    std::vector<std::string_view> names;
    if (p != std::string_view::npos) {
      names = cut_names(w, p + 1);
    } else if (w.find(')') != std::string_view::npos) {
      names = cut_names(w, 0);
    }
    shape s = walk(ops.left, depth + 1);
    if (!s.known) return {};
    // Without a '(' p is npos, and substr then takes the whole text.
    s.name = std::string(w.substr(0, p));
    for (size_t i = 0; i < names.size(); ++i) {
      if (i < s.attributes.size()) {
        s.attributes[i].name = std::string(names[i]);
      } else {
        // Three names for two attributes give one finding, at the third name; the break keeps
        // later ones quiet. Too few names are no mistake: the remaining attributes keep their old
        // ones.
        add("rename list", names[i], severity::warning,
            "rename gives " + std::to_string(names.size()) + " names to " +
                std::to_string(s.attributes.size()) + " attributes",
            "relalg ignores the names beyond the schema");
        break;
      }
    }
    return s;
  }

  // Handles product, union and minus, which share the operand split but not the resulting schema.
  shape binary(std::string_view word, std::string_view args, int depth) {
    const operand_split ops = split_operands(args);
    if (!ops.has_comma) {
      one_operand(word, "has one operand",
                  "without a ',' outside parentheses relalg uses the whole argument for both "
                  "operands: " +
                      std::string(word) + "(X) is " + std::string(word) + "(X,X)");
    }
    const shape left = walk(ops.left, depth + 1);
    // With one operand the left shape is reused; walking the same text again would report its
    // mistakes twice.
    const shape right = ops.has_comma ? walk(ops.right, depth + 1) : left;
    if (!left.known || !right.known) return {};
    if (word == "product") {
      shape s = left;
      s.name = "product of " + left.name + " and " + right.name;
      // Left attributes come first, then the right ones, with equal names kept: R(a,b) with itself
      // gives a, b, a, b. A later comparison on a then meets two attributes of that name.
      s.attributes.insert(s.attributes.end(), right.attributes.begin(), right.attributes.end());
      return s;
    }
    // Schemas agree when they have as many attributes and the same kinds in the same order; names
    // do not count. The size test comes first, so the loop cannot run past the right side.
    bool same = left.attributes.size() == right.attributes.size();
    for (size_t i = 0; same && i < left.attributes.size(); ++i)
      same = left.attributes[i].is_char == right.attributes[i].is_char;
    if (!same) {
      add("schemas", word, severity::warning,
          quoted(word) + " of relations with different schemas: " + kinds_of(left) + " and " +
              kinds_of(right),
          word == "union"
              ? "relalg makes no check: the result holds the records of both as they are, "
                "under the left relation's schema"
              : "relalg makes no check: it removes only the records equal in every value");
    }
    // Union and minus carry the left schema on even after a mismatch, so the checks further out
    // still have one to work with.
    return left;
  }

  // Walks a condition down to its comparisons. s is the schema of the select's relation and stays
  // the same at every level.
  void condition(std::string_view text, const shape& s, int depth) {
    if (depth > kMaxConditionDepth) {
      if (!deep_condition_reported_) {
        deep_condition_reported_ = true;
        add("deep condition", text, severity::error,
            "the condition is nested more than " + std::to_string(kMaxConditionDepth) +
                " levels deep",
            relalg_writes("condition nested too deeply") + " and the condition holds there");
      }
      return;
    }
    const outer_form f = take_outer_form(text);
    // NOT takes its whole argument as one condition, so it is handled before the operand split.
    if (f.word == "NOT") {
      condition(f.args, s, depth + 1);
      return;
    }
    const operand_split ops = split_operands(f.args);
    if (f.word == "AND" || f.word == "OR") {
      if (!ops.has_comma) {
        one_operand(f.word, "has one condition",
                    "relalg uses it for both: " + std::string(f.word) + "(c) is " +
                        std::string(f.word) + "(c,c)");
      }
      condition(ops.left, s, depth + 1);
      // Without a comma both sides are the same text, and a second walk would repeat its findings.
      if (ops.has_comma) condition(ops.right, s, depth + 1);
      return;
    }
    bool comparison = false;
    for (std::string_view w : kComparisonWords)
      comparison = comparison || f.word == w;
    if (!comparison) {
      std::vector<std::string_view> words(kComparisonWords.begin(), kComparisonWords.end());
      // AND, OR and NOT are not in the comparison list but are valid here, so they are added as
      // candidates for the suggestion.
      words.insert(words.end(), {"AND", "OR", "NOT"});
      add("condition word", text, severity::error,
          (f.word.empty() ? std::string("a condition with no word before '('")
                          : quoted(f.word) + " is not a condition word") +
              did_you_mean(f.word, words),
          relalg_writes("wrong expr in selection") +
              " for every record and keeps them all; the words are EQ, NEQ, LT, LTE, GT, "
              "GTE, AND, OR and NOT");
      return;
    }
    if (!ops.has_comma) {
      one_operand(f.word, "has one operand",
                  "relalg compares " + quoted(ops.left) + " with itself");
    }
    // Marked before the schema is asked for: a literal that arrives whole must not be reported as
    // cut just because the relation is unknown.
    mark_intact(ops.left);
    mark_intact(ops.right);
    if (s.known) comparison_operands(f.word, ops.left, ops.right, s);
  }

  // Where relalg finds an operand in the schema: the last attribute of that name, or -1.
  static std::ptrdiff_t position(const shape& s, std::string_view name, size_t& count) {
    // The loop runs to the end, so the last match wins and count tells how many there were. For a
    // in a, b, a the result is 2 with a count of 2.
    std::ptrdiff_t at = -1;
    count = 0;
    for (size_t i = 0; i < s.attributes.size(); ++i) {
      if (s.attributes[i].name == name) {
        at = static_cast<std::ptrdiff_t>(i);
        ++count;
      }
    }
    return at;
  }

  // Three cases: both operands are attributes, neither is, or one is and the other is read as a
  // literal of the attribute's kind.
  void comparison_operands(std::string_view word, std::string_view left, std::string_view right,
                           const shape& s) {
    size_t lcount = 0, rcount = 0;
    const std::ptrdiff_t li = position(s, left, lcount);
    const std::ptrdiff_t ri = position(s, right, rcount);
    for (const auto& [name, count, at] : {std::tuple{left, lcount, li}, {right, rcount, ri}}) {
      if (count > 1) {
        add("twice", name, severity::warning,
            quoted(name) + " names " + std::to_string(count) + " attributes of " + s.name,
            "relalg compares the later one (position " + std::to_string(at) + ")");
      }
    }
    if (li >= 0 && ri >= 0) {
      // Both indexes are known to be 0 or more here; -1 must not reach attributes.
      const bool lchar = s.attributes[li].is_char, rchar = s.attributes[ri].is_char;
      if (lchar != rchar) {
        add("kinds", word, severity::warning,
            quoted(left) + " is " + (lchar ? "a text" : "an integer") + " and " + quoted(right) +
                " " + (rchar ? "a text" : "an integer"),
            relalg_writes("type mismatch in selection at param " + std::to_string(li) + ", " +
                          std::to_string(ri)) +
                " for every record and keeps them all");
      } else if (li == ri && left.data() != right.data()) {
        // A value equals itself, so EQ, LTE and GTE always hold, and NEQ, LT and GT never do. The
        // data() test above leaves out a call with one operand, which has been reported already.
        const bool always = word == "EQ" || word == "LTE" || word == "GTE";
        add("itself", word, severity::warning, quoted(left) + " is compared with itself",
            always ? "the condition holds for every record" : "the condition holds for no record");
      }
      return;
    }
    if (li < 0 && ri < 0) {
      // Only sides that look like names are reported, so EQ(1,2) passes in silence. first and the
      // data() test keep a lone operand, seen as both sides, from being reported twice.
      bool first = true;
      for (std::string_view side : {left, right}) {
        if (!looks_like_name(side) || (!first && left.data() == right.data())) continue;
        first = false;
        add("attribute", side, severity::warning,
            "no attribute " + quoted(side) + " in " + names_of(s) +
                did_you_mean(side, attribute_names(s)),
            "neither operand is an attribute, so the condition holds for every record" +
                (side.find('.') != std::string_view::npos ? kQualifiedNote : std::string()));
      }
      return;
    }
    // Exactly one index is 0 or more here. That attribute's kind decides how the other operand is
    // read.
    const bool is_char = s.attributes[li >= 0 ? li : ri].is_char;
    const std::string_view attribute = li >= 0 ? left : right;
    const std::string_view literal = li >= 0 ? right : left;
    const std::string reading = is_char ? "the text " + quoted(unquote(literal))
                                        : "the number " + std::to_string(parse_int(literal));
    // Asked first, so that a bare word is reported as a missing attribute, with a suggestion, and
    // not as a badly written literal.
    if (looks_like_name(literal)) {
      add("attribute", literal, severity::warning,
          "no attribute " + quoted(literal) + " in " + names_of(s) +
              did_you_mean(literal, attribute_names(s)),
          "relalg reads it as " + reading + " and compares " + quoted(attribute) + " with that" +
              (literal.find('.') != std::string_view::npos ? kQualifiedNote : std::string()));
    } else if (is_char && !is_quoted(literal)) {
      add("literal kind", literal, severity::warning,
          (literal.empty() ? std::string("an empty operand")
                           : quoted(literal) + " is not between single quotes") +
              ", but " + quoted(attribute) + " is a text",
          "relalg drops the literal's first and last characters and compares with " +
              quoted(unquote(literal)));
    } else if (!is_char && is_quoted(literal)) {
      add("literal kind", literal, severity::warning,
          quoted(literal) + " is a text literal, but " + quoted(attribute) + " is an integer",
          "relalg reads it as " + reading);
    } else if (!is_char && !is_plain_number(literal)) {
      add("literal kind", literal, severity::warning,
          literal.empty() ? std::string("an empty operand")
                          : quoted(literal) + " is not a whole number",
          "relalg reads it as " + reading);
    } else if (!is_char && beyond_32_bits(literal)) {
      // Reached only by a literal that passed the plain-number test; the note gives the value it
      // is actually read as.
      add("literal range", literal, severity::warning,
          quoted(literal) + " is beyond the 32-bit range", "relalg reads it as " + reading);
    }
  }

  std::string_view line_;
  const std::vector<shape>& relations_;
  finding_list& out_;
  // Must not change once the walk has begun, since the operand views point into it.
  std::string q_;               // the query as relalg evaluates it: spaces removed
  std::vector<size_t> column_;  // the file column of each byte of q_
  size_t end_column_ = 1;
  // A text literal holding ',', '(' or ')': where it opens, and the first such byte (columns
  // less one).
  struct risky_literal {
    size_t open;
    size_t at;
    char c;
  };
  // Filled before the walk and reported after it.
  std::vector<risky_literal> risky_;
  std::set<size_t> intact_;  // q_ indexes of text operands that reached a comparison whole
  bool deep_reported_ = false;
  bool deep_condition_reported_ = false;
};

}  // namespace

void check_query(std::string_view line, const std::vector<shape>& relations, finding_list& out) {
  // The checker is a temporary, so q_ and the views into it are gone after this statement;
  // findings have to carry their own strings.
  query_checker(line, relations, out).run();
  out.end_scope("the query");
}

}  // namespace relalg
