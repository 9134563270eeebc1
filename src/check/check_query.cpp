/*
 * Turns one query line into findings and, on request, into the shape of its result. The operand
 * check runs first; then the parsed tree is walked from the outermost call inwards, and an
 * operation works out its own shape from those its operands return. An unknown shape marks a part
 * that already went wrong: project, rename and the two-operand operations pass it up without
 * schema findings of their own, so one mistake is not told again at the levels above. The walk and
 * the condition checks write through the same query_line.
 */
#include "check_query.h"

#include "check_condition.h"
#include "check_operands.h"
#include "check_text.h"
#include "messages.h"
#include "syntax.h"

namespace relalg {

namespace {

// Derives each sub-query's shape, node by node of the query tree, with a finding wherever
// relalg does something other than what the text seems to say.
class schema_walk {
 public:
  // Keeps references to both arguments, and the condition checker is built on the same line, so
  // the two must outlive the walk.
  schema_walk(query_line& line, const std::vector<shape>& relations)
      : line_(line), relations_(relations), conditions_(line) {}

  shape walk(const query_node& n) {
    const call& c = n.what;
    switch (c.kind) {
      case call_kind::too_deep:
        too_deep(c);
        return {};
      case call_kind::name:
        return lookup(c.text);
      case call_kind::unknown:
        unknown_word(c);
        return {};
      case call_kind::operation:
        break;
    }
    // Comes before the operands are walked and does not end the walk: the call still has a result
    // in relalg, so its shape is derived all the same.
    if (!c.has_comma) one_operand(c);
    switch (c.op) {
      case operator_kind::rename:
        return rename(n);
      case operator_kind::project:
        return project(n);
      case operator_kind::select:
        return select(n);
      case operator_kind::product:
      case operator_kind::unionn:
      case operator_kind::minuss:
        return binary(n);
    }
    return {};
  }

 private:
  void too_deep(const call& c) {
    // Several branches can pass the limit, such as both operands of one union; the first one met
    // is reported and the rest give an unknown shape quietly.
    if (deep_reported_) return;
    deep_reported_ = true;
    line_.add("deep query", c.text, severity::error,
              "the query is nested more than " + std::to_string(kMaxQueryDepth) + " levels deep",
              relalg_writes(messages::kQueryTooDeep) + " and uses the empty relation there");
  }

  // The operands of an unknown operator are not walked, so this walk adds nothing on the names and
  // conditions inside them.
  void unknown_word(const call& c) {
    line_.add("operator", c.text, unknown_operator(c.word.text, {}));
  }

  shape lookup(const piece& name) {
    // The comparison is exact and the first match wins, so of two relations with one name the
    // earlier in input order is used.
    for (const shape& s : relations_) {
      if (s.name == name.text) return s;
    }
    std::vector<std::string_view> names;
    for (const shape& s : relations_)
      names.push_back(s.name);
    finding f(
        0, 0, severity::error,
        "no relation named " + quoted(name.text) + did_you_mean(name.text, names),
        relalg_writes(messages::relation_not_found(name.text)) + " and uses the empty relation");
    // A relation that differs in case alone is close enough to become the fix; other near names
    // stay a suggestion in the message. Empty means there is none.
    const std::string meant = same_but_case(name.text, names);
    if (std::optional<edit> e = meant.empty() ? std::nullopt : line_.replacing(name, meant)) {
      f.edits.push_back(*e);
      f.fix = meant;
    }
    line_.add("relation", name, std::move(f));
    // The rest is checked as the fix reads it.
    for (const shape& s : relations_) {
      // Going on with the meant relation's shape, even where no edit could be made, lets the
      // operations around this name be checked against a real schema instead of falling silent.
      if (!meant.empty() && s.name == meant) return s;
    }
    return {};
  }

  // An operation without a comma at depth 0: relalg uses the whole argument text as both
  // operands, whatever the second one is.
  void one_operand(const call& c) {
    const std::string word(c.word.text);
    const auto both = [&](std::string_view second) {
      return "without a ',' outside parentheses relalg uses " + quoted(c.args.text) +
             " as both the relation and " + std::string(second);
    };
    // The second operand's role picks the wording. For a relation the doubled reading is itself a
    // regular call, so the note spells it out as X standing on both sides.
    switch (operator_of(c.op).second) {
      case second_operand::new_name:
        line_.one_operand(c.word, "gives no new name", both("the new name"));
        return;
      case second_operand::attribute_names:
        line_.one_operand(c.word, "names no attributes", both("the list of names"));
        return;
      case second_operand::condition:
        line_.one_operand(c.word, "has no condition", both("the condition"));
        return;
      case second_operand::relation:
        line_.one_operand(c.word, "has one operand",
                          "without a ',' outside parentheses relalg uses the whole argument for "
                          "both operands: " +
                              word + "(X) is " + word + "(X,X)");
        return;
    }
  }

  shape select(const query_node& n) {
    shape s = walk(*n.left);
    // Without a comma there is no condition of its own to check, and one_operand has already
    // reported that. The operand's shape is returned as it came, since a selection changes no
    // attributes.
    if (n.what.has_comma) conditions_.check(n.what.right, s);
    return s;
  }

  shape project(const query_node& n) {
    const shape s = walk(*n.left);
    if (!s.known) return {};
    std::vector<std::string_view> names;
    for (const piece& name : n.what.names) {
      names.push_back(name.text);
      // Negative when no attribute of the operand matches the name.
      const std::ptrdiff_t found = projected_attribute(
          s.attributes.size(), [&](size_t i) -> std::string_view { return s.attributes[i].name; },
          name.text);
      // Without a comma the names are not a list the user wrote, and one_operand has reported the
      // call, so missing attributes are not reported on top. The names still go to project_shape,
      // found or not.
      if (found < 0 && n.what.has_comma) {
        line_.add("attribute", name, severity::warning,
                  (name.text.empty() ? std::string("an empty name")
                                     : "no attribute " + quoted(name.text)) +
                      in_shape(name.text, s),
                  "relalg leaves it out of the projection" + qualified_note(name.text));
      }
    }
    return project_shape(s, names);
  }

  shape rename(const query_node& n) {
    const shape s = walk(*n.left);
    if (!s.known) return {};
    const std::vector<piece>& names = n.what.names;
    // An empty list is not a short one: the call then gives just the relation a new name, and no
    // attribute is touched.
    if (!names.empty() && names.size() < s.attributes.size()) short_list(names, s);
    std::vector<std::string_view> new_names;
    for (const piece& p : names)
      new_names.push_back(p.text);
    if (names.size() > s.attributes.size()) {
      // Points at the first surplus name: with 3 attributes and 5 names that is names[3], the
      // fourth.
      line_.add("rename list", names[s.attributes.size()], severity::warning,
                "rename gives " + std::to_string(names.size()) + " names to " +
                    std::to_string(s.attributes.size()) + " attributes",
                "relalg ignores the names beyond the schema");
    }
    return rename_shape(s, n.what.new_name.text, new_names);
  }

  // A list shorter than the schema is legal, but far more often a miscount than a choice: the
  // names land on the first attributes, whatever the names say.
  void short_list(const std::vector<piece>& names, const shape& s) {
    // Needs at least one name and fewer names than attributes, as the caller's test ensures; the
    // indexing below and names.back() rely on it. For the list x on attributes a, b, c, the
    // landing part says that x names a, and b and c are listed as kept.
    std::string landing;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) landing += ", ";
      landing += quoted(names[i].text) + " names " + quoted(s.attributes[i].name);
    }
    std::vector<std::string> kept;
    for (size_t i = names.size(); i < s.attributes.size(); ++i)
      kept.push_back(quoted(s.attributes[i].name));
    // These are views into the strings of `kept`, which must not change until the message is
    // built.
    const std::vector<std::string_view> kept_views(kept.begin(), kept.end());
    line_.add("rename list", names.back(), severity::warning,
              "rename gives " + counted(names.size(), "name", "names") + " to " +
                  counted(s.attributes.size(), "attribute", "attributes") + " of " + quoted(s.name),
              "relalg renames by position: " + landing + "; " + listed(kept_views) +
                  (kept.size() == 1 ? " keeps its name" : " keep their names"));
  }

  shape binary(const query_node& n) {
    const call& c = n.what;
    const shape left = walk(*n.left);
    // A missing right node means the one-operand reading, where the left operand serves as both;
    // reusing its shape also avoids walking it twice and doubling its findings.
    const shape right = n.right ? walk(*n.right) : left;
    if (!left.known || !right.known) return {};
    // A product puts two schemas together, so differing kinds are no mistake there; the comparison
    // below concerns the other two operators.
    if (c.op == operator_kind::product) return product_shape(left, right);
    if (!same_kinds(left, right)) {
      line_.add("schemas", c.word, severity::warning,
                quoted(c.word.text) + " of relations with different schemas: " + kinds_of(left) +
                    " and " + kinds_of(right),
                c.op == operator_kind::unionn
                    ? "relalg makes no check: the result holds the records of both as they are, "
                      "under the left relation's schema"
                    : "relalg makes no check: it removes only the records equal in every value");
    }
    return kept_shape(left);
  }

  query_line& line_;
  const std::vector<shape>& relations_;
  condition_checker conditions_;
  bool deep_reported_ = false;  // the depth limit is reported once per query
};

}  // namespace

void check_query(std::string_view line, const std::vector<shape>& relations, finding_list& out,
                 size_t number, shape* result) {
  query_line text(line, out, number);
  if (text.query().empty()) {
    // An empty query has no piece of text to point at, so the finding is placed by column.
    // `result` is left untouched on this path.
    text.add_at(
        "empty query", text.first_column(), severity::error, "the query line is empty",
        relalg_writes(messages::relation_not_found("")) + " and reports the empty relation");
  } else {
    check_operands(text);
    // The parsed tree is a temporary that lasts until the end of this statement, which covers the
    // whole walk; keep no reference into it afterwards.
    shape derived = schema_walk(text, relations).walk(*parse_query(text.query()));
    if (result != nullptr) *result = std::move(derived);
  }
  out.end_scope("the query");
}

}  // namespace relalg
