// The answers about one version of a document.
#include "lsp_features.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>

#include "catalogue.h"
#include "check_fix.h"
#include "diagnostics.h"
#include "loader.h"
#include "reader.h"
#include "run.h"
#include "syntax.h"

namespace relalg {

std::vector<block_info> index_blocks(std::string_view text) {
  std::vector<block_info> blocks;
  line_reader in(text);
  in.next();  // the query line
  std::string_view header;
  while (find_header(in, header) == header_search::found) {
    block_info b;
    b.header = header;
    b.header_line = in.line_number() - 1;
    const header_cut cut = cut_header(header);
    b.name = cut.name;
    b.name_at = cut.name.empty() ? 0 : static_cast<size_t>(cut.name.data() - header.data());
    const std::string_view data = take_data_lines(in);
    const size_t from = static_cast<size_t>(header.data() - text.data());
    size_t past = data.empty() ? text.find('\n', from + header.size())
                               : static_cast<size_t>(data.data() + data.size() - text.data());
    past = past == std::string_view::npos ? text.size() : past + (data.empty() ? 1 : 0);
    b.text = text.substr(from, past - from);
    b.data_lines = static_cast<size_t>(std::count(data.begin(), data.end(), '\n'));
    if (!data.empty() && data.back() != '\n') ++b.data_lines;
    b.last_line = b.header_line + b.data_lines;
    blocks.push_back(b);
  }
  return blocks;
}

const block_info* find_block(const std::vector<block_info>& blocks, std::string_view name) {
  for (const block_info& b : blocks) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

namespace {

json position_json(const line_index& lines, size_t line, size_t byte, position_units units) {
  return {{"line", line}, {"character", character_of(lines.line(line), byte, units)}};
}

// The protocol's severities: 1 error, 2 warning, 3 information.
int severity_code(severity level) {
  switch (level) {
    case severity::error:
      return 1;
    case severity::warning:
      return 2;
    case severity::note:
      return 3;
  }
  return 2;
}

// A finding's range: from its column over the word that starts there (one byte when none does),
// so that the editor underlines the name or word it is about.
json finding_range(const line_index& lines, const finding& f, position_units units) {
  const size_t line = f.line > 0 ? f.line - 1 : 0;
  const std::string_view text = lines.line(line);
  const size_t from = std::min(f.column > 0 ? f.column - 1 : 0, text.size());
  size_t to = word_at(text, from).second;
  if (to <= from) to = std::min(from + 1, text.size());
  return range_of(lines, line, from, to, units);
}

json text_edits(const line_index& lines, const std::vector<edit>& edits, position_units units) {
  json out = json::array();
  for (const edit& e : edits) {
    const size_t line = e.line > 0 ? e.line - 1 : 0;
    std::string text;
    const std::string_view line_end = lines.line_end(line).empty() ? "\n" : lines.line_end(line);
    for (const char c : e.text) {
      if (c == '\n') {
        text += line_end;
      } else {
        text += c;
      }
    }
    json range;
    if (e.whole_line) {
      range = {{"start", {{"line", line}, {"character", 0}}},
               {"end", {{"line", line + 1}, {"character", 0}}}};
    } else {
      range = range_of(lines, line, e.from, e.to, units);
    }
    out.push_back({{"range", range}, {"newText", text}});
  }
  return out;
}

}  // namespace

json range_of(const line_index& lines, size_t line, size_t from, size_t to, position_units units) {
  return {{"start", position_json(lines, line, from, units)},
          {"end", position_json(lines, line, to, units)}};
}

json diagnostics_of(std::string_view uri, std::string_view text,
                    const std::vector<finding>& findings, position_units units) {
  const line_index lines(text);
  json list = json::array();
  for (const finding& f : findings) {
    const json range = finding_range(lines, f, units);
    json d = {{"range", range},
              {"severity", severity_code(f.level)},
              {"source", "relalg-check"},
              {"message", f.text}};
    if (!f.kind.empty()) d["code"] = f.kind;
    json related = json::array();
    const json location = {{"uri", uri}, {"range", range}};
    if (!f.note.empty())
      related.push_back({{"location", location}, {"message", "note: " + f.note}});
    if (!f.fix.empty()) related.push_back({{"location", location}, {"message", "fix: " + f.fix}});
    if (!related.empty()) d["relatedInformation"] = related;
    list.push_back(d);
  }
  return {{"uri", uri}, {"diagnostics", list}};
}

json code_actions(std::string_view uri, std::string_view text, const std::vector<finding>& findings,
                  size_t first_line, size_t last_line, bool with_fix_all, position_units units) {
  const line_index lines(text);
  json actions = json::array();
  bool any_sure = false;
  for (const finding& f : findings) {
    if (f.edits.empty()) continue;
    any_sure = true;
    if (f.line == 0 || f.line - 1 < first_line || f.line - 1 > last_line) continue;
    const std::string title = f.fix.empty() ? "fix: " + f.text : "fix: " + f.fix;
    json changes = json::object();
    changes[std::string(uri)] = text_edits(lines, f.edits, units);
    json diagnostic = {{"range", finding_range(lines, f, units)},
                       {"severity", severity_code(f.level)},
                       {"source", "relalg-check"},
                       {"message", f.text}};
    actions.push_back({{"title", title},
                       {"kind", "quickfix"},
                       {"diagnostics", json::array({diagnostic})},
                       {"isPreferred", true},
                       {"edit", {{"changes", changes}}}});
  }
  if (any_sure && with_fix_all) {
    // The whole text replaced: the fixes of --fix come in rounds, each on the text the last made.
    const fixed_input fixed = fix_input(text);
    if (fixed.text != text) {
      const size_t last = lines.line_count() - 1;
      json range = range_of(lines, 0, 0, 0, units);
      range["end"] = position_json(lines, last, lines.line(last).size(), units);
      json changes = json::object();
      changes[std::string(uri)] = json::array({{{"range", range}, {"newText", fixed.text}}});
      actions.push_back({{"title", "apply every sure fix (relalg-check --fix)"},
                         {"kind", "source.fixAll"},
                         {"edit", {{"changes", changes}}}});
    }
  }
  return actions;
}

namespace {

// The innermost step whose text holds byte `byte` of line 1.
const step* step_at(const explanation& e, const step& s, size_t byte) {
  const auto [from, past] = e.span(s);
  if (from == kNowhere || byte < from || byte >= past) return nullptr;
  for (const auto& operand : s.operands) {
    if (const step* inner = step_at(e, *operand, byte)) return inner;
  }
  return &s;
}

std::string step_name(const step& s) {
  switch (s.kind) {
    case call_kind::operation:
      return std::string(operator_of(s.op).word);
    case call_kind::name:
      return "relation";
    case call_kind::unknown:
      return "unknown call";
    case call_kind::too_deep:
      return "nested too deeply";
  }
  return {};
}

std::string fenced(const std::vector<std::string>& lines) {
  std::string out = "```\n";
  for (const std::string& l : lines)
    out += l + "\n";
  return out + "```\n";
}

json markdown(std::string text) {
  return {{"contents", {{"kind", "markdown"}, {"value", std::move(text)}}}};
}

std::string step_hover(const explanation& e, const step& s) {
  std::string out = "**" + step_name(s) + "** `" + quoted_short(e.query_text(s)) +
                    "`: " + counted(s.count, "record", "records");
  if (s.dropped_all) out += ", every record dropped here";
  if (s.held_for_all) out += ", the condition held for every record";
  if (s.merged > 0) out += ", " + counted(s.merged, "duplicate merged", "duplicates merged");
  out += "\n\n";
  std::vector<std::string> shown = {s.header};
  shown.insert(shown.end(), s.records.begin(), s.records.end());
  if (s.count > s.records.size() && !s.records.empty())
    shown.push_back("... " + counted(s.count - s.records.size(), "more", "more"));
  out += fenced(shown);
  if (s.own_messages > 0) {
    out += "\nrelalg writes:\n\n" + fenced(s.first_own_messages);
    if (s.own_messages > s.first_own_messages.size())
      out +=
          counted(s.own_messages - s.first_own_messages.size(), "more line", "more lines") + "\n";
  }
  return out;
}

bool is_word_of_language(std::string_view word) {
  for (const operator_word& o : kOperators) {
    if (o.word == word) return true;
  }
  for (const condition_word& c : kConditionWords) {
    if (c.word == word) return true;
  }
  return false;
}

// A name in a selection's condition or a projection's list, resolved against the operand's
// header as relalg resolves it; empty when the word is none.
std::string attribute_hover(const step& s, std::string_view word) {
  if (s.kind != call_kind::operation || s.operands.empty()) return {};
  if (s.op != operator_kind::select && s.op != operator_kind::project) return {};
  if (word.empty() || is_word_of_language(word) || (word[0] >= '0' && word[0] <= '9')) return {};
  const step& operand = *s.operands[0];
  const header_cut cut = cut_header(operand.header);
  for (size_t i = 0; i < cut.attributes.size(); ++i) {
    if (cut.attributes[i].name != word) continue;
    const attrib a = attribute_of(cut.attributes[i]);
    const std::string kind = a.is_char ? "char(" + std::to_string(a.len) + ")" : "int";
    return "attribute **" + std::string(word) + "** " + kind + ", field " + std::to_string(i + 1) +
           " of `" + operand.header + "`";
  }
  std::string out = "`" + std::string(word) + "` names no attribute of `" + operand.header + "`";
  if (s.op == operator_kind::select)
    out +=
        ": relalg takes it as a literal, and a comparison that names no attribute holds for "
        "every record";
  return out;
}

}  // namespace

json hover_at(std::string_view text, const explanation& e, text_position at, position_units units) {
  const line_index lines(text);
  const std::string_view line = lines.line(at.line);
  const size_t byte = byte_of(line, at.character, units);
  const auto [first, past] = word_at(line, byte);
  const std::string_view word = line.substr(first, past - first);
  if (at.line == 0) {
    if (!e.root) return nullptr;
    const step* s = step_at(e, *e.root, byte);
    if (s == nullptr) return nullptr;
    // A word between quotes is a literal's text, not a name.
    const bool quoted_word = first > 0 && line[first - 1] == '\'';
    const std::string attribute = quoted_word ? std::string() : attribute_hover(*s, word);
    std::string shown = attribute.empty() ? step_hover(e, *s) : attribute;
    if (attribute.empty() && s->kind == call_kind::name) {
      // A relation's name: where the block that the lookup finds stands.
      const std::vector<block_info> blocks = index_blocks(text);
      if (const block_info* b = find_block(blocks, e.query_text(*s))) {
        shown += "\nits block starts at line " + std::to_string(b->header_line + 1) + "\n";
      } else {
        shown += "\nno block of the file has this name\n";
      }
    }
    json out = markdown(std::move(shown));
    if (attribute.empty()) {
      const auto [from, to] = e.span(*s);
      out["range"] = range_of(lines, 0, from, to, units);
    } else {
      out["range"] = range_of(lines, 0, first, past, units);
    }
    return out;
  }
  for (const block_info& b : index_blocks(text)) {
    if (b.header_line != at.line) continue;
    if (byte < b.name_at || byte >= b.name_at + b.name.size()) return nullptr;
    // The block alone, loaded as relalg loads it: the records it makes, duplicates merged.
    catalogue loaded;
    line_reader block(b.text);
    read_relations(block, loaded, 1);
    const size_t records = loaded.relations.empty() ? 0 : loaded.relations[0]->recs.size();
    json out =
        markdown("relation **" + std::string(b.name) + "**, line " +
                 std::to_string(b.header_line + 1) + ": " + counted(records, "record", "records") +
                 " from " + counted(b.data_lines, "data line", "data lines") + "\n\n" +
                 fenced({std::string(b.header)}));
    out["range"] = range_of(lines, at.line, b.name_at, b.name_at + b.name.size(), units);
    return out;
  }
  return nullptr;
}

json completion_items(std::string_view text) {
  json items = json::array();
  // The protocol's kinds: 3 function, 5 field, 7 class, 14 keyword.
  for (const operator_word& o : kOperators)
    items.push_back({{"label", o.word}, {"kind", 3}, {"detail", "operator"}});
  for (const condition_word& c : kConditionWords)
    items.push_back({{"label", c.word}, {"kind", 14}, {"detail", "condition"}});
  std::set<std::string_view> seen;
  const std::vector<block_info> blocks = index_blocks(text);
  for (const block_info& b : blocks) {
    if (b.name.empty() || !seen.insert(b.name).second) continue;
    items.push_back({{"label", b.name}, {"kind", 7}, {"detail", std::string(b.header)}});
  }
  for (const block_info& b : blocks) {
    for (const attribute_cut& a : cut_header(b.header).attributes) {
      if (a.name.empty() || !seen.insert(a.name).second) continue;
      items.push_back(
          {{"label", a.name}, {"kind", 5}, {"detail", "attribute of " + std::string(b.name)}});
    }
  }
  return items;
}

json definition_at(std::string_view uri, std::string_view text, text_position at,
                   position_units units) {
  if (at.line != 0) return nullptr;
  const line_index lines(text);
  const std::string_view line = lines.line(0);
  const auto [first, past] = word_at(line, byte_of(line, at.character, units));
  if (first == past) return nullptr;
  const std::vector<block_info> blocks = index_blocks(text);
  const block_info* b = find_block(blocks, line.substr(first, past - first));
  if (b == nullptr) return nullptr;
  return {
      {"uri", uri},
      {"range", range_of(lines, b->header_line, b->name_at, b->name_at + b->name.size(), units)}};
}

json document_symbols(std::string_view text, position_units units) {
  const line_index lines(text);
  json symbols = json::array();
  for (const block_info& b : index_blocks(text)) {
    json range = range_of(lines, b.header_line, 0, 0, units);
    range["end"] = {
        {"line", b.last_line},
        {"character", character_of(lines.line(b.last_line), std::string_view::npos, units)}};
    // 23: the protocol's "struct", the nearest kind to a relation.
    symbols.push_back({{"name", b.name.empty() ? std::string("(no name)") : std::string(b.name)},
                       {"detail", std::string(b.header)},
                       {"kind", 23},
                       {"range", range},
                       {"selectionRange", range_of(lines, b.header_line, b.name_at,
                                                   b.name_at + b.name.size(), units)}});
  }
  return symbols;
}

std::string report_path_for(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const bool has_extension =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
  return std::string(has_extension ? path.substr(0, dot) : path) + ".report.txt";
}

bool run_beside(std::string text, const std::string& report_path, std::string& messages) {
  std::string report;
  diagnostics to_messages(&messages);
  run_report(std::move(text), report, to_messages);
  // Replaced whole or not at all, as relalg replaces its OUTPUT.
  return replace_file(report_path.c_str(), report);
}

}  // namespace relalg
