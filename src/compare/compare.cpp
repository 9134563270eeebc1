// The comparison of two queries on one input, the search for a counterexample where they differ,
// and the report.
#include "compare.h"

#include <algorithm>
#include <set>

#include "catalogue.h"
#include "compare_generate.h"
#include "compare_search.h"
#include "compare_trace.h"
#include "finding.h"
#include "reader.h"
#include "syntax.h"

namespace relalg {

namespace {

// The differing records of each side whose provenance bounds the candidates: enough for the
// usual mistake, few enough that the candidates stay few.
constexpr size_t kTracedRecords = 8;

bool same_schema(const relation& a, const relation& b, bool names) {
  if (a.schema->size() != b.schema->size()) return false;
  if (names && a.rname != b.rname) return false;
  for (size_t i = 0; i < a.schema->size(); ++i) {
    const attrib& x = *(*a.schema)[i];
    const attrib& y = *(*b.schema)[i];
    if (x.is_char != y.is_char || (names && x.name != y.name)) return false;
  }
  return true;
}

// Walks both record sets in record order and hands each record that only one holds to `only`
// (false for a record of `a`, true for one of `b`).
template <typename Only>
void walk_difference(const relation& a, const relation& b, Only&& only) {
  auto x = a.recs.begin();
  auto y = b.recs.begin();
  while (x != a.recs.end() || y != b.recs.end()) {
    const int c = x == a.recs.end() ? 1 : y == b.recs.end() ? -1 : compare_records(*x, *y);
    if (c < 0) {
      only(false, *x++);
    } else if (c > 0) {
      only(true, *y++);
    } else {
      ++x;
      ++y;
    }
  }
}

void add_names(const query_node& n, std::set<std::string_view>& names) {
  if (n.what.kind == call_kind::name) names.insert(n.what.text.text);
  if (n.left) add_names(*n.left, names);
  if (n.right) add_names(*n.right, names);
}

// A line as the query relalg evaluates.
std::string evaluated_query(std::string_view line) {
  return query_of_line(line).text;
}

// The blocks either query names and their header lines as the input has them.
void frame_blocks(std::string_view input, const catalogue& cat, search_frame& frame) {
  std::vector<std::string_view> headers;
  line_reader scan(input);
  scan.next();
  std::string_view header;
  while (find_header(scan, header) == header_search::found) {
    headers.push_back(header);
    take_data_lines(scan);
  }
  std::set<std::string_view> names;
  add_names(*parse_query(frame.first_query), names);
  add_names(*parse_query(frame.second_query), names);
  for (size_t i = 0; i < cat.relations.size() && i < headers.size(); ++i) {
    if (names.count(cat.relations[i]->rname) == 0) continue;
    frame.blocks.push_back(i);
    frame.headers.emplace_back(headers[i]);
  }
}

// The record of the data's own difference the part shows (without one, the first record only
// one side gives), as a data line; empty for none.
void own_record_of(const search_frame& frame, const result_difference& d, counterexample& ex) {
  for (const bool second : {false, true}) {
    const std::set<std::string>& data = second ? frame.data_only_second : frame.data_only_first;
    for (const std::string& line : second ? d.only_second : d.only_first) {
      if (frame.own_difference && data.count(line) == 0) continue;
      ex.own_record = line;
      ex.own_second = second;
      return;
    }
  }
}

std::unique_ptr<counterexample> example_of(const search_frame& frame, const search_result& s,
                                           bool smallest, bool generated) {
  auto ex = std::make_unique<counterexample>();
  ex->input = input_text(frame, s.kept);
  ex->records = s.kept.size();
  ex->smallest = smallest;
  ex->generated = generated;
  tried t = try_part(frame, s.kept);
  ex->first = std::move(t.first);
  ex->second = std::move(t.second);
  own_record_of(frame, differ(*ex->first.result, *ex->second.result, frame.names), *ex);
  return ex;
}

// Every record of the blocks, for when the provenance bound holds no counterexample.
size_t record_count(const search_frame& frame, const catalogue& cat) {
  size_t n = 0;
  for (const size_t b : frame.blocks)
    n += cat.relations[b]->recs.size();
  return n;
}
std::vector<candidate> every_record(const search_frame& frame, const catalogue& cat) {
  std::vector<candidate> all;
  for (const size_t b : frame.blocks) {
    for (const record& rec : cat.relations[b]->recs)
      all.push_back(candidate_of(b, rec));
  }
  return all;
}

// The records of `rel` with its attributes taken in the order `order` gives, as data lines,
// sorted as texts.
std::vector<std::string> lines_in_order(const relation& rel, const std::vector<size_t>& order) {
  std::vector<std::string> lines;
  lines.reserve(rel.recs.size());
  for (const record& rec : rel.recs) {
    const candidate c = candidate_of(0, rec);
    std::string line;
    for (size_t i = 0; i < order.size(); ++i) {
      if (i > 0) line += ',';
      line += order[i] < c.fields.size() ? c.fields[order[i]] : "";
    }
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Past this many attributes only the order the names give is tried: every order of them would
// cost too many passes over the records.
constexpr size_t kReorderedAttributes = 4;
constexpr size_t kFirstRecords = 8;

// True when `a` with its attributes in another order holds the records of `b`: the order the
// attribute names give first, then, for few attributes, every order.
bool same_in_another_order(const relation& a, const relation& b) {
  const size_t n = a.schema->size();
  if (n < 2 || n != b.schema->size() || a.recs.size() != b.recs.size()) return false;
  std::vector<size_t> identity(n);
  for (size_t i = 0; i < n; ++i)
    identity[i] = i;
  const std::vector<std::string> wanted = lines_in_order(b, identity);
  const auto fits = [&](const std::vector<size_t>& order) {
    if (order == identity) return false;
    for (size_t i = 0; i < n; ++i) {
      if ((*a.schema)[order[i]]->is_char != (*b.schema)[i]->is_char) return false;
    }
    // A few records first: most orders fail on the first one, before a pass over them all.
    size_t tried = 0;
    for (const record& rec : a.recs) {
      if (tried++ == kFirstRecords) break;
      const candidate c = candidate_of(0, rec);
      std::string line;
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) line += ',';
        line += order[i] < c.fields.size() ? c.fields[order[i]] : "";
      }
      if (!std::binary_search(wanted.begin(), wanted.end(), line)) return false;
    }
    return lines_in_order(a, order) == wanted;
  };
  std::vector<size_t> by_name;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      if ((*a.schema)[j]->name == (*b.schema)[i]->name) {
        by_name.push_back(j);
        break;
      }
    }
  }
  std::vector<size_t> sorted = by_name;
  std::sort(sorted.begin(), sorted.end());
  if (sorted == identity && fits(by_name)) return true;
  if (n > kReorderedAttributes) return false;
  std::vector<size_t> order = identity;
  while (std::next_permutation(order.begin(), order.end())) {
    if (fits(order)) return true;
  }
  return false;
}

}  // namespace

bool same_result(const relation& a, const relation& b, bool names) {
  if (!same_schema(a, b, names) || a.recs.size() != b.recs.size()) return false;
  return std::equal(a.recs.begin(), a.recs.end(), b.recs.begin(),
                    [](const record& x, const record& y) { return compare_records(x, y) == 0; });
}

result_difference differ(const relation& a, const relation& b, bool names) {
  result_difference d;
  if (!same_schema(a, b, names)) {
    d.schemas_differ = true;
    return d;
  }
  walk_difference(a, b, [&](bool second, const record& rec) {
    (second ? d.only_second : d.only_first).push_back(data_line(rec));
  });
  return d;
}

compare_outcome compare(std::string_view input, std::string_view reference_query,
                        const compare_options& options) {
  compare_outcome c;
  search_frame frame;
  line_reader in(input);
  frame.query_line = std::string(in.next());
  frame.first_query = evaluated_query(frame.query_line);
  frame.second_query = evaluated_query(reference_query);
  frame.names = options.names;
  const catalogue cat = load_catalogue(input);
  frame_blocks(input, cat, frame);

  // Nothing is called the same, or different, on a query that relalg cannot evaluate as meant.
  for (const bool second : {false, true}) {
    std::set<std::string_view> names;
    add_names(*parse_query(second ? frame.second_query : frame.first_query), names);
    for (const std::string_view name : names) {
      if (!name.empty() && cat.find(name) == nullptr)
        c.problems.push_back({second, std::string(name), {}});
    }
  }
  data_rules rules;
  std::string constraint_error;
  if (!rules_of(frame, cat, options.constraints, rules, constraint_error))
    c.problems.push_back({false, {}, constraint_error});
  c.first = evaluate_side(cat, frame.first_query);
  c.second = evaluate_side(cat, frame.second_query);
  if (!c.problems.empty() || c.first.messages > 0 || c.second.messages > 0) {
    c.cannot_compare = true;
    c.same = false;
    return c;
  }
  c.same = same_result(*c.first.result, *c.second.result, options.names);
  if (!c.same) {
    c.difference = differ(*c.first.result, *c.second.result, options.names);
    // Another order of the attributes, or another number or kind of them, shows on any data,
    // the empty database too: a counterexample would only repeat the line that says so.
    c.reordered = same_in_another_order(*c.first.result, *c.second.result);
    if (c.difference.schemas_differ || c.reordered) return c;
    frame.own_difference = true;
    frame.data_only_first.insert(c.difference.only_first.begin(), c.difference.only_first.end());
    frame.data_only_second.insert(c.difference.only_second.begin(), c.difference.only_second.end());
    std::vector<const record*> targets;
    size_t firsts = 0;
    size_t seconds = 0;
    bool all_traced = true;
    walk_difference(*c.first.result, *c.second.result, [&](bool second, const record& rec) {
      size_t& taken = second ? seconds : firsts;
      if (taken == kTracedRecords) {
        all_traced = false;
        return;
      }
      ++taken;
      targets.push_back(&rec);
    });
    std::vector<traced_record> traced;
    bool whole = trace_records(cat, frame.first_query, targets, traced);
    whole = trace_records(cat, frame.second_query, targets, traced) && whole;
    add_needed(cat, rules, traced);
    const std::vector<candidate> candidates = candidates_of(std::move(traced));
    search_result s = smallest_part(frame, candidates, needed_records(rules, candidates));
    if (!s.found && candidates.size() < record_count(frame, cat)) {
      const std::vector<candidate> all = every_record(frame, cat);
      s = smallest_part(frame, all, needed_records(rules, all));
      whole = true;
      all_traced = true;
    }
    if (s.found) {
      const bool smallest = s.exact && whole && (all_traced || s.kept.size() <= 1);
      c.example = example_of(frame, s, smallest, false);
    }
    return c;
  }

  // One database at a time: a large count costs time, never the memory of all of them.
  database_maker maker(frame, cat, rules);
  const size_t count = std::min(options.generated, kMaxGenerated);
  while (c.generated_tried < count) {
    const std::vector<candidate> db = maker.next();
    ++c.generated_tried;
    if (!try_part(frame, db).differ) continue;
    const search_result s = smallest_part(frame, db, needed_records(rules, db));
    c.same = false;
    c.example = example_of(frame, s, s.exact, true);
    c.difference = differ(*c.example->first.result, *c.example->second.result, options.names);
    c.reordered = same_in_another_order(*c.example->first.result, *c.example->second.result);
    break;
  }
  return c;
}

namespace {

void append_records(std::string& out, const std::vector<std::string>& lines, size_t shown) {
  for (size_t i = 0; i < lines.size() && i < shown; ++i) {
    out += "  ";
    out += lines[i];
    out += '\n';
  }
  if (lines.size() > shown) {
    out += "  ... and ";
    out += std::to_string(lines.size() - shown);
    out += " more\n";
  }
}

std::string attributes(const relation& rel) {
  std::string out = "(";
  for (size_t i = 0; i < rel.schema->size(); ++i) {
    const attrib& a = *(*rel.schema)[i];
    if (i > 0) out += ", ";
    out += a.name;
    if (a.is_char) {
      out += " char(";
      out += std::to_string(a.len);
      out += ')';
    } else {
      out += " int";
    }
  }
  out += ')';
  return out;
}

// At most this many of relalg's message lines for one query: enough to see the cause, and a
// message written once per record does not fill the report.
constexpr size_t kShownMessages = 5;

void append_messages(std::string& out, const side_result& side) {
  size_t at = 0;
  size_t shown = 0;
  while (at < side.message_lines.size() && shown < kShownMessages) {
    const size_t end = side.message_lines.find('\n', at);
    out += "  ";
    out += side.message_lines.substr(at, end - at);
    out += '\n';
    ++shown;
    at = end == std::string::npos ? side.message_lines.size() : end + 1;
  }
  if (side.messages > shown) {
    out += "  ... and ";
    out += counted(side.messages - shown, "more line", "more lines");
    out += '\n';
  }
}

void append_cannot_compare(std::string& out, const compare_outcome& c, std::string_view input_name,
                           std::string_view reference_name, std::string_view data_name) {
  bool missing[2] = {false, false};
  for (const compare_problem& p : c.problems) {
    out += "cannot compare: ";
    if (!p.constraint_error.empty()) {
      out += p.constraint_error;
    } else {
      missing[p.second ? 1 : 0] = true;
      out += data_name;
      out += " holds no relation named ";
      out += p.missing_relation;
      out += ", which ";
      out += p.second ? reference_name : input_name;
      out += "'s query names";
    }
    out += '\n';
  }
  // A missing relation's own message says no more than the line above.
  for (const bool second : {false, true}) {
    const side_result& side = second ? c.second : c.first;
    if (side.messages == 0 || missing[second ? 1 : 0]) continue;
    out += "cannot compare: relalg writes this evaluating ";
    out += second ? reference_name : input_name;
    out += "'s query:\n";
    append_messages(out, side);
  }
}

}  // namespace

std::string format_comparison(const compare_outcome& c, std::string_view input_name,
                              std::string_view reference_name, size_t shown,
                              std::string_view data_name) {
  if (data_name.empty()) data_name = "the data";
  std::string out;
  if (c.cannot_compare) {
    append_cannot_compare(out, c, input_name, reference_name, data_name);
    return out;
  }
  if (c.same) {
    out += "same result: ";
    out += counted(c.first.result->recs.size(), "record", "records");
    if (c.generated_tried > 0) {
      out += ", and on ";
      out += counted(c.generated_tried, "generated database", "generated databases");
    }
    out += '\n';
    return out;
  }
  const bool generated = c.example != nullptr && c.example->generated;
  out += generated ? "same result on the data, different on a generated database\n"
                   : "different results\n";
  const side_result& a = generated ? c.example->first : c.first;
  const side_result& b = generated ? c.example->second : c.second;
  const auto both_attributes = [&] {
    out += input_name;
    out += " gives ";
    out += a.result->rname + attributes(*a.result);
    out += ", ";
    out += reference_name;
    out += " gives ";
    out += b.result->rname + attributes(*b.result);
    out += '\n';
  };
  if (c.reordered) {
    out += "the same records, with the attributes in another order: ";
    both_attributes();
    if (!generated) return out;
  } else if (c.difference.schemas_differ) {
    out += "the attributes differ: ";
    both_attributes();
    if (!generated) return out;
  } else {
    for (const bool second : {false, true}) {
      const std::vector<std::string>& only =
          second ? c.difference.only_second : c.difference.only_first;
      if (only.empty()) continue;
      out += "only ";
      out += second ? reference_name : input_name;
      out += " gives ";
      out += counted(only.size(), "record", "records");
      out += ":\n";
      append_records(out, only, shown);
    }
  }
  if (c.example == nullptr) {
    out += "no smaller part of the data shows the difference: it shows on the whole input\n";
    return out;
  }
  const counterexample& ex = *c.example;
  out += ex.smallest ? "the smallest counterexample (" : "a small counterexample (";
  out += counted(ex.records, "record", "records");
  out += generated ? "), a generated database, not taken from the data:\n" : "):\n";
  out += indented(ex.input, "  ");
  if (!ex.own_record.empty()) {
    out += generated ? "on it, " : "on it, as on the data, ";
    out += ex.own_second ? reference_name : input_name;
    out += " gives ";
    out += ex.own_record;
    out += " and ";
    out += ex.own_second ? input_name : reference_name;
    out += " does not\n";
  }
  for (const bool second : {false, true}) {
    const side_result& side = second ? ex.second : ex.first;
    out += "on it, ";
    out += second ? reference_name : input_name;
    out += " gives:\n";
    std::string printed;
    print_relation(printed, *side.result);
    out += indented(printed, "  ");
    if (side.messages > 0) {
      out += "and relalg writes this evaluating ";
      out += second ? reference_name : input_name;
      out += "'s query on it:\n";
      append_messages(out, side);
    }
  }
  return out;
}

}  // namespace relalg
