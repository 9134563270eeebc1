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
      all.push_back({b, data_line(rec)});
  }
  return all;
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

  c.first = evaluate_side(cat, frame.first_query);
  c.second = evaluate_side(cat, frame.second_query);
  c.same = same_result(*c.first.result, *c.second.result, options.names);
  if (!c.same) {
    c.difference = differ(*c.first.result, *c.second.result, options.names);
    std::vector<const record*> targets;
    size_t firsts = 0;
    size_t seconds = 0;
    bool all_traced = true;
    if (!c.difference.schemas_differ) {
      walk_difference(*c.first.result, *c.second.result, [&](bool second, const record& rec) {
        size_t& taken = second ? seconds : firsts;
        if (taken == kTracedRecords) {
          all_traced = false;
          return;
        }
        ++taken;
        targets.push_back(&rec);
      });
    }
    std::vector<traced_record> traced;
    bool whole = trace_records(cat, frame.first_query, targets, traced);
    whole = trace_records(cat, frame.second_query, targets, traced) && whole;
    const std::vector<candidate> candidates = candidates_of(std::move(traced));
    search_result s = smallest_part(frame, candidates);
    if (!s.found && candidates.size() < record_count(frame, cat)) {
      s = smallest_part(frame, every_record(frame, cat));
      whole = true;
      all_traced = true;
    }
    if (s.found) {
      const bool smallest = s.exact && whole && (all_traced || s.kept.size() <= 1);
      c.example = example_of(frame, s, smallest, false);
    }
    return c;
  }

  const std::vector<std::vector<candidate>> databases =
      generated_databases(frame, cat, options.generated);
  for (const std::vector<candidate>& db : databases) {
    ++c.generated_tried;
    tried t = try_part(frame, db);
    if (!t.differ) continue;
    c.same = false;
    c.difference = differ(*t.first.result, *t.second.result, options.names);
    const search_result s = smallest_part(frame, db);
    c.example = example_of(frame, s, s.exact, true);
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

void append_messages(std::string& out, const side_result& side, std::string_view name) {
  if (side.messages == 0) return;
  out += "relalg writes ";
  out += counted(side.messages, "message", "messages");
  out += " evaluating ";
  out += name;
  out += "'s query (not shown)\n";
}

}  // namespace

std::string format_comparison(const compare_outcome& c, std::string_view input_name,
                              std::string_view reference_name, size_t shown) {
  std::string out;
  if (c.same) {
    out += "same result: ";
    out += counted(c.first.result->recs.size(), "record", "records");
    if (c.generated_tried > 0) {
      out += ", and on ";
      out += counted(c.generated_tried, "generated database", "generated databases");
    }
    out += '\n';
    append_messages(out, c.first, input_name);
    append_messages(out, c.second, reference_name);
    return out;
  }
  const bool generated = c.example != nullptr && c.example->generated;
  if (generated) {
    out += "same result on the data, different on a generated database\n";
  } else {
    out += "different results\n";
    append_messages(out, c.first, input_name);
    append_messages(out, c.second, reference_name);
  }
  const side_result& a = generated ? c.example->first : c.first;
  const side_result& b = generated ? c.example->second : c.second;
  if (c.difference.schemas_differ) {
    out += "the attributes differ: ";
    out += input_name;
    out += " gives ";
    out += a.result->rname + attributes(*a.result);
    out += ", ";
    out += reference_name;
    out += " gives ";
    out += b.result->rname + attributes(*b.result);
    out += '\n';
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
  out += ex.smallest ? "smallest counterexample" : "smallest counterexample found";
  out += " (";
  out += counted(ex.records, "record", "records");
  if (!ex.smallest) out += "; a bound cut the search";
  out += generated ? ", a generated database):\n" : "):\n";
  out += indented(ex.input, "  ");
  for (const bool second : {false, true}) {
    const side_result& side = second ? ex.second : ex.first;
    out += "on it, ";
    out += second ? reference_name : input_name;
    out += " gives:\n";
    std::string printed;
    print_relation(printed, *side.result);
    out += indented(printed, "  ");
  }
  return out;
}

}  // namespace relalg
