// Keys and inclusions: read from constraint lines, found in the data, and followed from a record
// to the records it needs.
#include "compare_rules.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "relation.h"
#include "text.h"

namespace relalg {

namespace {

// "Name(a, b)" at the start of `s`: the name and the attributes; `s` moves past the ")".
bool take_relation(std::string_view& s, std::string& name, std::vector<std::string>& attributes) {
  s = trimmed(s);
  const size_t open = s.find('(');
  const size_t close = s.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return false;
  name = std::string(trimmed(s.substr(0, open)));
  if (name.empty() || name.find_first_of(" \t,") != std::string::npos) return false;
  std::string_view list = s.substr(open + 1, close - open - 1);
  for (;;) {
    const size_t comma = list.find(',');
    const std::string_view one = trimmed(list.substr(0, comma));
    if (one.empty() || one.find_first_of(" \t") != std::string_view::npos) return false;
    attributes.emplace_back(one);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  s.remove_prefix(close + 1);
  return true;
}

std::ptrdiff_t attribute_at(const relation& rel, std::string_view name) {
  const std::vector<attrib*>& schema = *rel.schema;
  for (size_t i = 0; i < schema.size(); ++i) {
    if (schema[i]->name == name) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// A value as a data line writes it, so that equal values give equal texts across relations.
void append_value(std::string& out, const _type& v) {
  if (v.kind == kIntKind) {
    out += std::to_string(as_int(v).value);
  } else {
    out += '\'';
    out += as_str(v).value;
    out += '\'';
  }
  out += ',';
}

std::string tuple_of(const record& rec, const std::vector<size_t>& at) {
  std::string t;
  for (const size_t i : at) {
    if (i < rec.size()) {
      append_value(t, *rec[i]);
    } else {
      t += "\x01,";
    }
  }
  return t;
}

std::string tuple_of(const candidate& c, const std::vector<size_t>& at) {
  std::string t;
  for (const size_t i : at) {
    t += i < c.fields.size() ? c.fields[i] : "\x01";
    t += ',';
  }
  return t;
}

// The values of one attribute of one block, and whether each appears once.
struct attribute_values {
  std::unordered_set<std::string> values;
  bool unique = true;
};

attribute_values values_of(const relation& rel, size_t at) {
  attribute_values v;
  v.values.reserve(rel.recs.size());
  std::string one;
  for (const record& rec : rel.recs) {
    one.clear();
    if (at < rec.size()) append_value(one, *rec[at]);
    if (!v.values.insert(one).second) v.unique = false;
  }
  return v;
}

// Foreign keys point one way (a prescription to its visit, a visit to its patient). Inclusions
// that lead from a relation back to itself are two runs of ids that happen to match: kept,
// they would make every record need the next and a counterexample the whole data.
//
// An inclusion leads back to its start exactly when both its ends lie in one strongly connected
// component of the graph the inclusions make. The components are found in time linear in the
// blocks and inclusions (Kosaraju's two walks), since a file may hold thousands of blocks of the
// names a query uses.
void drop_cycles(const search_frame& frame, std::vector<inclusion>& inclusions) {
  const size_t n = frame.blocks.size();
  const auto at = [&](size_t block) {
    return static_cast<size_t>(std::lower_bound(frame.blocks.begin(), frame.blocks.end(), block) -
                               frame.blocks.begin());
  };
  std::vector<std::vector<size_t>> along(n), against(n);
  for (const inclusion& inc : inclusions) {
    along[at(inc.from)].push_back(at(inc.to));
    against[at(inc.to)].push_back(at(inc.from));
  }
  // The blocks in the order a depth-first walk along the inclusions finishes them.
  std::vector<size_t> finished;
  finished.reserve(n);
  std::vector<bool> seen(n, false);
  std::vector<std::pair<size_t, size_t>> path;  // a block and its next inclusion to follow
  for (size_t start = 0; start < n; ++start) {
    if (seen[start]) continue;
    seen[start] = true;
    path.emplace_back(start, 0);
    while (!path.empty()) {
      const size_t v = path.back().first;
      const size_t next = path.back().second++;
      if (next == along[v].size()) {
        finished.push_back(v);
        path.pop_back();
      } else if (const size_t w = along[v][next]; !seen[w]) {
        seen[w] = true;
        path.emplace_back(w, 0);
      }
    }
  }
  // Walked against the inclusions from the last finished, each walk gathers one component.
  constexpr size_t kNone = SIZE_MAX;
  std::vector<size_t> component(n, kNone);
  std::vector<size_t> todo;
  size_t count = 0;
  for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
    if (component[*it] != kNone) continue;
    component[*it] = count;
    todo.push_back(*it);
    while (!todo.empty()) {
      const size_t v = todo.back();
      todo.pop_back();
      for (const size_t w : against[v]) {
        if (component[w] != kNone) continue;
        component[w] = count;
        todo.push_back(w);
      }
    }
    ++count;
  }
  std::erase_if(inclusions, [&](const inclusion& inc) {
    return component[at(inc.from)] == component[at(inc.to)];
  });
}

}  // namespace

bool parse_constraint_line(std::string_view line, declared_constraint& out, std::string& error) {
  constexpr std::string_view kWord = "constraint";
  constexpr std::string_view kForm = "write it as: constraint Visits(pid) in Patients(pid)";
  std::string_view s = trimmed(line);
  out = declared_constraint();
  if (s.substr(0, kWord.size()) != kWord || s.size() == kWord.size() ||
      (s[kWord.size()] != ' ' && s[kWord.size()] != '\t')) {
    error = "not a constraint line; " + std::string(kForm);
    return false;
  }
  s.remove_prefix(kWord.size());
  if (!take_relation(s, out.from, out.from_attributes)) {
    error = "no relation and attributes after \"constraint\"; " + std::string(kForm);
    return false;
  }
  s = trimmed(s);
  if (s.substr(0, 3) != "in " && s.substr(0, 3) != "in\t") {
    error = "no \"in\" after " + out.from + "(...); " + std::string(kForm);
    return false;
  }
  s.remove_prefix(3);
  if (!take_relation(s, out.to, out.to_attributes) || !trimmed(s).empty()) {
    error = "no relation and attributes after \"in\"; " + std::string(kForm);
    return false;
  }
  if (out.from_attributes.size() != out.to_attributes.size()) {
    error = "the two sides list another number of attributes";
    return false;
  }
  return true;
}

bool rules_of(const search_frame& frame, const catalogue& cat,
              const std::vector<declared_constraint>& declared, data_rules& rules,
              std::string& error) {
  rules = data_rules();
  // Keys: unique over at least two records, since one record proves nothing.
  std::map<std::pair<size_t, size_t>, attribute_values> keys;
  for (const size_t b : frame.blocks) {
    const relation& rel = *cat.relations[b];
    if (rel.recs.size() < 2) continue;
    for (size_t i = 0; i < rel.schema->size(); ++i) {
      attribute_values v = values_of(rel, i);
      if (!v.unique) continue;
      rules.keys.push_back({b, i});
      keys.emplace(std::pair{b, i}, std::move(v));
    }
  }
  // Inclusions into those keys from another relation, over one attribute of the same kind. An
  // attribute can lie only in the keys that hold its first value, so each is tried against those
  // alone: a file of thousands of blocks would otherwise try every attribute against every key.
  std::unordered_map<std::string, std::vector<const std::pair<size_t, size_t>*>> holders;
  for (const auto& [key, target] : keys) {
    for (const std::string& value : target.values)
      holders[value].push_back(&key);
  }
  for (const size_t from : frame.blocks) {
    const relation& rel = *cat.relations[from];
    if (rel.recs.empty()) continue;
    for (size_t i = 0; i < rel.schema->size(); ++i) {
      const attribute_values mine = values_of(rel, i);
      std::string first;
      const record& first_record = *rel.recs.begin();
      if (i < first_record.size()) append_value(first, *first_record[i]);
      const auto found = holders.find(first);
      if (found == holders.end()) continue;
      for (const std::pair<size_t, size_t>* held : found->second) {
        const std::pair<size_t, size_t>& key = *held;
        const attribute_values& target = keys.at(key);
        if (key.first == from) continue;
        if ((*cat.relations[key.first]->schema)[key.second]->is_char != (*rel.schema)[i]->is_char)
          continue;
        const bool included =
            std::all_of(mine.values.begin(), mine.values.end(),
                        [&](const std::string& v) { return target.values.count(v) > 0; });
        // Under another name, a few small numbers (a year, a count) fall inside any run of ids
        // by chance: such an attribute counts only where it names most of the key's values.
        const bool same_name =
            (*cat.relations[key.first]->schema)[key.second]->name == (*rel.schema)[i]->name;
        const bool references = same_name || 2 * mine.values.size() >= target.values.size();
        if (included && references)
          rules.inclusions.push_back({from, {i}, key.first, {key.second}});
      }
    }
  }
  drop_cycles(frame, rules.inclusions);
  for (const declared_constraint& d : declared) {
    const std::ptrdiff_t from = cat.find_index(d.from);
    const std::ptrdiff_t to = cat.find_index(d.to);
    const auto in_frame = [&](std::ptrdiff_t b) {
      return b >= 0 && std::find(frame.blocks.begin(), frame.blocks.end(),
                                 static_cast<size_t>(b)) != frame.blocks.end();
    };
    if (from < 0 || to < 0) {
      error = "the constraint on " + d.from + " and " + d.to +
              " names a relation the data lacks: " + (from < 0 ? d.from : d.to);
      return false;
    }
    if (d.from_attributes.size() != d.to_attributes.size() || d.from_attributes.empty()) {
      error = "the constraint on " + d.from + " and " + d.to +
              " lists another number of attributes on each side";
      return false;
    }
    inclusion inc{static_cast<size_t>(from), {}, static_cast<size_t>(to), {}};
    for (const bool second : {false, true}) {
      const relation& rel = *cat.relations[second ? inc.to : inc.from];
      for (const std::string& name : second ? d.to_attributes : d.from_attributes) {
        const std::ptrdiff_t at = attribute_at(rel, name);
        if (at < 0) {
          error = "the constraint on " + d.from + " and " + d.to + " names " + name + ", which " +
                  rel.rname + " does not have";
          return false;
        }
        (second ? inc.to_at : inc.from_at).push_back(static_cast<size_t>(at));
      }
    }
    // Relations neither query names are not in a counterexample: nothing there to keep.
    if (in_frame(from) && in_frame(to) && inc.from != inc.to) rules.inclusions.push_back(inc);
  }
  return true;
}

void add_needed(const catalogue& cat, const data_rules& rules, std::vector<traced_record>& found) {
  if (rules.inclusions.empty()) return;
  // Per inclusion, its target's records by their values there, built on first use.
  std::vector<std::unordered_map<std::string, const record*>> index(rules.inclusions.size());
  std::vector<bool> built(rules.inclusions.size(), false);
  std::unordered_set<const record*> have;
  for (const traced_record& t : found)
    have.insert(t.rec);
  for (size_t next = 0; next < found.size(); ++next) {
    const traced_record t = found[next];
    for (size_t k = 0; k < rules.inclusions.size(); ++k) {
      const inclusion& inc = rules.inclusions[k];
      if (inc.from != t.block) continue;
      if (!built[k]) {
        built[k] = true;
        for (const record& rec : cat.relations[inc.to]->recs)
          index[k].emplace(tuple_of(rec, inc.to_at), &rec);
      }
      const auto it = index[k].find(tuple_of(*t.rec, inc.from_at));
      if (it == index[k].end() || !have.insert(it->second).second) continue;
      found.push_back({inc.to, it->second});
    }
  }
}

std::vector<std::vector<size_t>> needed_records(const data_rules& rules,
                                                const std::vector<candidate>& records) {
  std::vector<std::vector<size_t>> needs(records.size());
  for (const inclusion& inc : rules.inclusions) {
    std::unordered_map<std::string, size_t> targets;
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].block == inc.to) targets.emplace(tuple_of(records[i], inc.to_at), i);
    }
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].block != inc.from) continue;
      const auto it = targets.find(tuple_of(records[i], inc.from_at));
      if (it != targets.end() && it->second != i) needs[i].push_back(it->second);
    }
  }
  return needs;
}

}  // namespace relalg
