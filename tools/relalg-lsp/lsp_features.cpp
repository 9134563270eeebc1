// The answers about one version of a document.
#include "lsp_features.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>

#include "catalogue.h"
#include "check_fix.h"
#include "condition.h"
#include "diagnostics.h"
#include "explain.h"
#include "explain_format.h"
#include "loader.h"
#include "platform_files.h"
#include "reader.h"
#include "run.h"
#include "shape.h"
#include "syntax.h"

namespace relalg {

// Walks the text once and records where each relation's block stands. The header, name and text of
// a block_info are views into `text`, so the text must outlive the returned vector.
std::vector<block_info> index_blocks(std::string_view text) {
  std::vector<block_info> blocks;
  line_reader in(text);
  in.next();  // the query line
  std::string_view header;
  while (find_header(in, header) == header_search::found) {
    block_info b;
    b.header = header;
    // The reader has just passed the header, so its line number counts that line from 1; taking 1
    // off gives the index from 0 that line_index works with.
    b.header_line = in.line_number() - 1;
    const header_cut cut = cut_header(header);
    b.name = cut.name;
    // An empty name may point nowhere in the header, so the pointer difference is taken for a real
    // name and 0 stands for the rest.
    b.name_at = cut.name.empty() ? 0 : static_cast<size_t>(cut.name.data() - header.data());
    const std::string_view data = take_data_lines(in);
    const size_t from = static_cast<size_t>(header.data() - text.data());
    // Where the block ends: past its data, or with no data, past the header's own line end. For
    // "q\nR(a)\n" the header starts at 2 and is 4 bytes long, the line end is found at 6, and the
    // block is the bytes from 2 up to 7. When no line end follows, the block runs to the end of
    // the text.
    size_t past = data.empty() ? text.find('\n', from + header.size())
                               : static_cast<size_t>(data.data() + data.size() - text.data());
    past = past == std::string_view::npos ? text.size() : past + (data.empty() ? 1 : 0);
    b.text = text.substr(from, past - from);
    b.data_lines = static_cast<size_t>(std::count(data.begin(), data.end(), '\n'));
    // A last data line without a line end is still a line: "1\n2" holds one '\n' but two lines.
    if (!data.empty() && data.back() != '\n') ++b.data_lines;
    // With no data lines this is the header's own line, which folding_ranges takes as nothing to
    // fold.
    b.last_line = b.header_line + b.data_lines;
    blocks.push_back(b);
  }
  return blocks;
}

// The first block of a name wins, so a later one with the same name can't be reached from here.
// The pointer is into `blocks` and lasts as long as that vector is left alone. An empty name would
// match a block without a name.
const block_info* find_block(const std::vector<block_info>& blocks, std::string_view name) {
  for (const block_info& b : blocks) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

namespace {

// The client's position of byte `byte` of relalg's line `line`.
json position_json(const line_index& lines, size_t line, size_t byte, position_units units) {
  const text_position at = lines.position(line, byte, units);
  return {{"line", at.line}, {"character", at.character}};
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
  // Reached for a value outside the enumerators, which then counts as a warning.
  return 2;
}

// A finding's range: from its column over the word that starts there (one byte when none does),
// so that the editor underlines the name or word it is about.
json finding_range(const line_index& lines, const finding& f, position_units units) {
  // Findings count lines and columns from 1, with 0 for none; both become indexes from 0, and a
  // finding without a line lands on the first.
  const size_t line = f.line > 0 ? f.line - 1 : 0;
  const std::string_view text = lines.line(line);
  // The column is cut to the line's length, so a finding about something absent at the end of a
  // line still gets a place there. The range is then empty, since the one byte below is cut to the
  // length too.
  const size_t from = std::min(f.column > 0 ? f.column - 1 : 0, text.size());
  size_t to = word_at(text, from).second;
  if (to <= from) to = std::min(from + 1, text.size());
  return range_of(lines, line, from, to, units);
}

// Turns edits in relalg's lines and bytes into the protocol's text edits, whose positions are in
// the client's units.
json text_edits(const line_index& lines, const std::vector<edit>& edits, position_units units) {
  json out = json::array();
  for (const edit& e : edits) {
    const size_t line = e.line > 0 ? e.line - 1 : 0;
    std::string text;
    // New lines take the line end of the line they go to, so a fix doesn't mix line ends in one
    // file. The last line may have none, and then a plain "\n" is used.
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
      // The line with its line end: to the start of the next (the text's end after the last).
      range = {{"start", position_json(lines, line, 0, units)},
               {"end", position_json(lines, line + 1, 0, units)}};
    } else {
      range = range_of(lines, line, e.from, e.to, units);
    }
    out.push_back({{"range", range}, {"newText", text}});
  }
  return out;
}

}  // namespace

// Both ends lie on the same line. A range over several lines is made by replacing its "end"
// afterwards, as code_actions and document_symbols do.
json range_of(const line_index& lines, size_t line, size_t from, size_t to, position_units units) {
  return {{"start", position_json(lines, line, from, units)},
          {"end", position_json(lines, line, to, units)}};
}

// Builds the parameters of a publishDiagnostics notification. An empty list is still sent as a
// list, which is what clears the old marks in the editor.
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
    // The note and the fix have no place of their own, so both point back at the finding's range.
    const json location = {{"uri", uri}, {"range", range}};
    if (!f.note.empty())
      related.push_back({{"location", location}, {"message", "note: " + f.note}});
    if (!f.fix.empty()) related.push_back({{"location", location}, {"message", "fix: " + f.fix}});
    // Optional fields are left out when there is nothing to put in them, as with "code" above.
    if (!related.empty()) d["relatedInformation"] = related;
    list.push_back(d);
  }
  return {{"uri", uri}, {"diagnostics", list}};
}

namespace {

// A short view of a text in a title: quoted, cut when long; a line end named.
std::string shown(std::string_view text) {
  if (text == "\n") return "a line end";
  // A text with quote marks of its own reads best bare: "Replace ‘Ann’ with 'Ann'".
  if (text.find('\'') != std::string_view::npos || text.find("\xE2\x80") != std::string_view::npos)
    return text.size() <= 32 ? std::string(text) : std::string(text.substr(0, 29)) + "...";
  // Text without quote marks of its own is quoted here. The bare form above keeps up to 32 bytes;
  // a longer text shows its first 29 and three dots, which makes 32 again.
  return quoted_short(text, 30);
}

// What a finding's edits change, in a few words: "Replace 'x' with 'y'", "Add ')' here". Edits
// on one line read as one change of the bytes from the first to the last.
std::string fix_title(const line_index& lines, const finding& f) {
  if (f.edits.empty()) return "Fix line " + std::to_string(f.line);
  const edit& first = f.edits[0];
  const bool one_line = std::all_of(f.edits.begin(), f.edits.end(), [&](const edit& e) {
    return e.line == first.line && !e.whole_line;
  });
  // Edits over several lines, or of a whole line, have no short old and new text to show, so the
  // title names a line. A single edit with an empty text is a deletion.
  if (!one_line) {
    if (f.edits.size() == 1) {
      return (first.text.empty() ? "Delete line " : "Rewrite line ") + std::to_string(first.line);
    }
    return counted(f.edits.size(), "change", "changes") + " from line " +
           std::to_string(first.line);
  }
  // Builds what the touched stretch reads after the edits. With "ab cd ef" and the edits [0,2) to
  // "x" and [6,8) to "y", the untouched " cd " is copied between them, and the title replaces "ab
  // cd ef" with "x cd y".
  const std::string_view line = lines.line(first.line > 0 ? first.line - 1 : 0);
  std::vector<edit> edits = f.edits;
  // The loop below moves forward through the line, so it needs the edits by their start. A copy is
  // sorted because the finding is const.
  std::sort(edits.begin(), edits.end(),
            [](const edit& a, const edit& b) { return a.from < b.from; });
  const size_t from = std::min(edits.front().from, line.size());
  size_t to = from;
  std::string now;
  for (const edit& e : edits) {
    // An edit that starts before the last one ended is moved up to that end. `to` stays within the
    // line at each turn, which std::clamp needs for its bounds to be in order.
    const size_t e_from = std::clamp(e.from, to, line.size());
    now += line.substr(to, e_from - to);
    now += e.text;
    to = std::clamp(e.to, e_from, line.size());
  }
  const std::string_view old = line.substr(from, to - from);
  // An empty old text is a pure insertion: a ')' put at byte 12, from 12 to 12, leaves `from`
  // equal to `to`.
  if (old.empty()) return "Add " + shown(now) + " here";
  if (now.empty()) return "Remove " + shown(old);
  return "Replace " + shown(old) + " with " + shown(now);
}

// The name a finding's "(did you mean 'X'?)" suggests; empty when it suggests none.
std::string suggested_name(std::string_view text) {
  // The name is read back out of the message's words, so these two constants must match the
  // wording of the findings. If that wording changes, the suggestions stop being offered and
  // nothing else fails.
  constexpr std::string_view kOpen = "(did you mean '";
  constexpr std::string_view kClose = "'?)";
  // The search runs from the end, so an earlier part of the message that quotes the same words
  // doesn't count.
  const size_t at = text.rfind(kOpen);
  if (at == std::string_view::npos) return {};
  const size_t from = at + kOpen.size();
  const size_t to = text.find(kClose, from);
  return to == std::string_view::npos ? std::string() : std::string(text.substr(from, to - from));
}

// Wraps edits for one document as a quick fix. The range, severity, source and message of the
// diagnostic are made as in diagnostics_of, so the client can tie the action to the mark it shows;
// keep the two in step.
json quick_fix(std::string_view uri, const line_index& lines, const finding& f, std::string title,
               json edits, position_units units) {
  json changes = json::object();
  changes[std::string(uri)] = std::move(edits);
  json diagnostic = {{"range", finding_range(lines, f, units)},
                     {"severity", severity_code(f.level)},
                     {"source", "relalg-check"},
                     {"message", f.text}};
  return {{"title", std::move(title)},
          {"kind", "quickfix"},
          {"diagnostics", json::array({diagnostic})},
          {"isPreferred", true},
          {"edit", {{"changes", changes}}}};
}

}  // namespace

// Offers a quick fix for each finding in the given lines that has edits or suggests a name, and
// after them, when asked, one action that fixes the whole text.
json code_actions(std::string_view uri, std::string_view text, const std::vector<finding>& findings,
                  size_t first_line, size_t last_line, bool with_fix_all, position_units units) {
  const line_index lines(text);
  // The client's lines as relalg's, which the findings count in.
  const size_t first = lines.place({first_line, 0}, units).line;
  // SIZE_MAX asks for the end of the client's last line, so the relalg line on which that end
  // falls is taken in.
  const size_t last = lines.place({last_line, SIZE_MAX}, units).line;
  json actions = json::array();
  std::set<std::string> titles;
  // Two fixes on one line never read alike: a repeated title says where its change is.
  const auto distinct = [&titles](std::string title, const finding& f) {
    if (!titles.insert(title).second) {
      title += " (line " + std::to_string(f.line) + ", column " + std::to_string(f.column) + ")";
      titles.insert(title);
    }
    return title;
  };
  bool any_sure = false;
  for (const finding& f : findings) {
    // Noted before the line test below, so the action for the whole text is offered even when the
    // sure fixes lie outside the asked lines.
    if (!f.edits.empty()) any_sure = true;
    if (f.line == 0 || f.line - 1 < first || f.line - 1 > last) continue;
    if (!f.edits.empty()) {
      actions.push_back(quick_fix(uri, lines, f, distinct(fix_title(lines, f), f),
                                  text_edits(lines, f.edits, units), units));
      // A finding's own edits come before a suggestion in its message; one finding gives at most
      // one action.
      continue;
    }
    // A suggested name takes the place of the word the finding stands on.
    const std::string name = suggested_name(f.text);
    if (name.empty()) continue;
    const size_t line = f.line - 1;
    const auto [from, past] = word_at(lines.line(line), f.column > 0 ? f.column - 1 : 0);
    const std::string_view old = lines.line(line).substr(from, past - from);
    // Without a word at the column there is nothing to replace, and a word that already is the
    // name would make an edit that changes nothing.
    if (old.empty() || old == name) continue;
    json edits =
        json::array({{{"range", range_of(lines, line, from, past, units)}, {"newText", name}}});
    actions.push_back(quick_fix(uri, lines, f,
                                distinct("Replace " + shown(old) + " with " + shown(name), f),
                                std::move(edits), units));
  }
  if (any_sure && with_fix_all) {
    // The whole text replaced: the fixes of --fix come in rounds, each on the text the last made.
    const fixed_input fixed = fix_input(text);
    // When the rounds end with the text they began with, there is nothing to apply and the action
    // is left out.
    if (fixed.text != text) {
      // To the text's very end, past a last line end that relalg's lines leave out.
      json range = range_of(lines, 0, 0, 0, units);
      range["end"] = position_json(lines, lines.line_count(), 0, units);
      json changes = json::object();
      changes[std::string(uri)] = json::array({{{"range", range}, {"newText", fixed.text}}});
      actions.push_back({{"title", "Apply every sure fix (relalg-check --fix)"},
                         {"kind", "source.fixAll"},
                         {"edit", {{"changes", changes}}}});
    }
  }
  return actions;
}

namespace {

std::string fenced(const std::vector<std::string>& lines) {
  std::string out = "```\n";
  for (const std::string& l : lines)
    out += l + "\n";
  return out + "```\n";
}

// Makes a hover result without a range; hover_at adds the range once it knows which part of the
// text the words are about.
json markdown(std::string text) {
  return {{"contents", {{"kind", "markdown"}, {"value", std::move(text)}}}};
}

std::string step_hover(const explanation& e, const step& s) {
  // Named, counted and marked in relalg-explain's words, its notes among the marks.
  std::string out = "**" + std::string(step_word(s)) + "** `" + quoted_short(e.query_text(s)) +
                    "`: " + counted(s.count, "record", "records");
  for (const std::string& mark : mark_texts(s))
    out += "; " + mark;
  out += "\n\n";
  // A step carries its full count but may hold fewer records. With a count of 50 and 20 records
  // held, the header and those 20 are shown, then "... 30 more".
  std::vector<std::string> shown_lines = {s.header};
  shown_lines.insert(shown_lines.end(), s.records.begin(), s.records.end());
  if (s.count > s.records.size() && !s.records.empty())
    shown_lines.push_back("... " + counted(s.count - s.records.size(), "more", "more"));
  out += fenced(shown_lines);
  // The messages follow the same scheme: own_messages is the full number and first_own_messages
  // the part kept to show.
  if (s.own_messages > 0) {
    out += "\nrelalg writes:\n\n" + fenced(s.first_own_messages);
    if (s.own_messages > s.first_own_messages.size())
      out +=
          counted(s.own_messages - s.first_own_messages.size(), "more line", "more lines") + "\n";
  }
  return out;
}

// Writes the step before its operands, which makes the list run from the outer calls to the inner
// ones. step_at depends on this order.
void add_steps(const explanation& e, const step& s, json& out) {
  const auto [from, past] = e.span(s);
  // The enumerators go out as numbers and hover_at casts them back, so both sides must be built
  // with the same enumerations.
  json j = {{"kind", static_cast<int>(s.kind)},
            {"op", static_cast<int>(s.op)},
            {"count", s.count},
            {"hover", step_hover(e, s)}};
  if (from != kNowhere) {
    j["from"] = from;
    j["past"] = past;
    j["at"] = s.at;
    j["length"] = s.length;
  }
  // The first operand is enough: it is the one whose attributes a selection's condition and a
  // projection's list name. hover_at reads this part back through operand_of.
  if (!s.operands.empty()) {
    const step& operand = *s.operands[0];
    json attributes = json::array();
    for (const shape_attrib& a : operand.result.attributes)
      attributes.push_back({a.name, a.is_char});
    j["operand"] = {{"header", operand.header},
                    {"count", operand.count},
                    {"known", operand.result.known},
                    {"attributes", attributes}};
  }
  out.push_back(std::move(j));
  for (const auto& operand : s.operands)
    add_steps(e, *operand, out);
}

// A step of explained_steps() and its place; the fields it lacks read as nothing.
struct step_view {
  // Points into the steps passed to view_of, which must outlive the view.
  const json* j = nullptr;
  size_t from = 0, past = 0;  // in line 1
  size_t at = 0, length = 0;  // in the query
};

std::optional<step_view> view_of(const json& j) {
  if (!j.is_object() || !j.contains("from")) return std::nullopt;
  step_view v;
  v.j = &j;
  v.from = j.value("from", size_t{0});
  v.past = j.value("past", size_t{0});
  v.at = j.value("at", size_t{0});
  v.length = j.value("length", size_t{0});
  return v;
}

// The innermost step whose text holds byte `byte` of line 1: in the steps' order (a call before
// its operands) the last one that holds it.
std::optional<step_view> step_at(const json& steps, size_t byte) {
  // For "project(R,a)" the projection covers bytes 0 to 12 and R covers 8 to 9. Byte 8 lies in
  // both and the later step, R, replaces the projection; byte 10 leaves the projection.
  std::optional<step_view> found;
  if (!steps.is_object() || !steps.contains("steps")) return found;
  for (const json& j : steps["steps"]) {
    const std::optional<step_view> v = view_of(j);
    if (v && byte >= v->from && byte < v->past) found = v;
  }
  return found;
}

// Where a piece of the query stands in line 1: [first byte, past its last), or nothing.
std::optional<std::pair<size_t, size_t>> line_span(const query_text& q, const piece& p) {
  if (p.at == kNowhere || p.text.empty() || p.at + p.text.size() > q.columns.size())
    return std::nullopt;
  return std::pair{q.columns[p.at], q.columns[p.at + p.text.size() - 1] + 1};
}

bool holds_byte(const query_text& q, const piece& p, size_t byte) {
  const auto span = line_span(q, p);
  return span && byte >= span->first && byte < span->second;
}

struct operand_info {
  std::string header;
  size_t count = 0;
  std::vector<std::pair<std::string, bool>> attributes;  // name, is_char
};

// Reads back what add_steps wrote under "operand". A step without it gives an empty operand_info,
// in which no name is found.
operand_info operand_of(const json& step) {
  operand_info o;
  if (!step.contains("operand")) return o;
  const json& j = step["operand"];
  o.header = j.value("header", std::string());
  o.count = j.value("count", size_t{0});
  for (const json& a : j.value("attributes", json::array())) {
    if (a.is_array() && a.size() == 2 && a[0].is_string() && a[1].is_boolean())
      o.attributes.emplace_back(a[0].get<std::string>(), a[1].get<bool>());
  }
  return o;
}

// A text in backquotes, cut when long.
std::string code_short(std::string_view text) {
  // The callers put the backquotes round it. A longer text keeps its first 57 bytes, so that with
  // the dots it is 60 again.
  constexpr size_t kMost = 60;
  if (text.size() <= kMost) return std::string(text);
  return std::string(text.substr(0, kMost - 3)) + "...";
}

std::string kind_word(bool is_char) {
  return is_char ? "char" : "int";
}

// `i` counts from 0 and must be within the attributes; the reader is shown fields from 1.
std::string attribute_line(const operand_info& o, size_t i) {
  return "attribute **" + o.attributes[i].first + "** (" + kind_word(o.attributes[i].second) +
         "), field " + std::to_string(i + 1) + " of `" + o.header + "`";
}

// How many attributes share a name. More than one makes the hovers say which of them is taken.
size_t named(const operand_info& o, std::string_view name) {
  return static_cast<size_t>(std::count_if(o.attributes.begin(), o.attributes.end(),
                                           [&](const auto& a) { return a.first == name; }));
}

// What one operand of a comparison is to relalg: the attribute it compares (the one
// compared_attribute takes) or a literal, read as the attribute on the other side reads it.
std::string comparison_operand(const operand_info& o, const condition_call& c, bool left) {
  const auto name_at = [&o](size_t i) -> std::string_view { return o.attributes[i].first; };
  // Both sides are looked up whichever one is asked about, because a literal is read by the type
  // of the attribute opposite. With an int attribute age on the left and 42 on the right, the
  // right side finds no attribute, the left one does, and 42 is shown as a number compared with
  // age.
  const std::ptrdiff_t li = compared_attribute(o.attributes.size(), name_at, c.left.text);
  const std::ptrdiff_t ri = compared_attribute(o.attributes.size(), name_at, c.right.text);
  const std::string_view text = left ? c.left.text : c.right.text;
  const std::ptrdiff_t self = left ? li : ri;
  const std::ptrdiff_t other = left ? ri : li;
  if (self >= 0) {
    std::string out = attribute_line(o, static_cast<size_t>(self));
    const size_t same = named(o, text);
    if (same > 1) out += ", the last of the " + std::to_string(same) + " of that name";
    return out;
  }
  if (other >= 0) {
    const auto& [name, is_char] = o.attributes[static_cast<size_t>(other)];
    const field_value v = value_of_field(text, is_char);
    return "`" + code_short(text) + "` is a literal, compared with **" + name + "** (" +
           kind_word(is_char) + ") as the " +
           (is_char ? "text «" + std::string(v.text) + "»" : "number " + std::to_string(v.number));
  }
  const std::string_view other_text = left ? c.right.text : c.left.text;
  std::string out = "`" + code_short(text) + "` names no attribute of `" + o.header + "`";
  out += ", and `" + code_short(other_text) + "` names none either";
  return out;
}

// How many of the operand's records a condition holds for, from a selection of the operand by
// that condition alone.
std::string holds_line(const std::string& left_query, std::string_view condition,
                       const operand_info& o, const record_counter& count) {
  // The query is put together as text: for operand R and condition C it counts "select(R,C)". An
  // empty result from `count` means the answer is too large. Since this runs a query, it is done
  // for the one condition being shown.
  const std::optional<size_t> n =
      count("select(" + left_query + "," + std::string(condition) + ")");
  std::string out = "`" + code_short(condition) + "` ";
  if (!n) return out + "holds for: too large to show";
  return out + "holds for " + std::to_string(*n) + " of " + counted(o.count, "record", "records");
}

// The hover inside a selection's condition `c` (pieces counted in the query): the innermost
// condition holding `byte`, and on a comparison's operand what that operand is.
std::optional<std::string> condition_hover(const query_text& q, const condition_call& c,
                                           size_t byte, const std::string& left_query,
                                           const operand_info& o, const record_counter& count,
                                           int depth) {
  // The depth limit ends the recursion on deeply nested conditions. A byte outside this condition
  // gives nothing, which lets the caller answer for the condition around it.
  if (depth > kMaxConditionDepth || !holds_byte(q, c.text, byte)) return std::nullopt;
  switch (c.kind) {
    case condition_kind::negation:
    case condition_kind::both:
    case condition_kind::either:
      for (const piece& p : {c.left, c.right}) {
        if (&p == &c.right && !c.has_comma) break;
        if (!holds_byte(q, p, byte)) continue;
        if (auto inner = condition_hover(q, describe_condition(p.text, p.at), byte, left_query, o,
                                         count, depth + 1))
          return inner;
      }
      break;
    case condition_kind::comparison:
      for (const bool left : {true, false}) {
        const piece& p = left ? c.left : c.right;
        if (!left && !c.has_comma) break;
        if (holds_byte(q, p, byte)) {
          // On a comparison's operand the hover says what the operand is, then how often the whole
          // comparison holds.
          return comparison_operand(o, c, left) + "\n\n" +
                 holds_line(left_query, c.text.text, o, count) + "\n";
        }
      }
      break;
    case condition_kind::unknown:
      break;
  }
  // Reached on the condition's word, a parenthesis or a comma, and for an unknown condition: the
  // count is for the condition as a whole.
  return holds_line(left_query, c.text.text, o, count) + "\n";
}

// A name in a projection's list: the attribute relalg takes for it.
std::string projected_hover(const operand_info& o, std::string_view name) {
  // A projection takes the first attribute of a name where a comparison takes the last, so the two
  // hovers look names up through different functions.
  const auto name_at = [&o](size_t i) -> std::string_view { return o.attributes[i].first; };
  const std::ptrdiff_t i = projected_attribute(o.attributes.size(), name_at, name);
  if (i < 0)
    return "`" + std::string(name) + "` names no attribute of `" + o.header +
           "`: the projection leaves it out";
  std::string out = attribute_line(o, static_cast<size_t>(i));
  const size_t same = named(o, name);
  if (same > 1) out += ", the first of the " + std::to_string(same) + " of that name";
  return out;
}

}  // namespace

// Explains the text and gives the steps as compact JSON text, which hover_at and inlay_hints take
// once parsed. Without a root the list is empty.
std::string explained_steps(std::string text) {
  const explanation e = explain(std::move(text));
  json steps = json::array();
  if (e.root) add_steps(e, *e.root, steps);
  // Records may hold bytes that aren't valid UTF-8, on which dump would throw by default; the
  // replace handler puts U+FFFD in their place.
  return json({{"steps", steps}}).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Stands in for the steps when there are none to show. hover_at tells the reason, and inlay_hints
// finds no "steps" and gives no hints.
json too_large_steps(std::string_view why) {
  return {{"too_large", std::string(why)}};
}

std::string with_query(std::string_view text, std::string_view query) {
  const size_t end = text.find('\n');
  return std::string(query) + (end == std::string_view::npos ? "" : std::string(text.substr(end)));
}

json hover_at(std::string_view text, const json& steps, text_position at, position_units units,
              const record_counter& count) {
  const line_index lines(text);
  const line_place here = lines.place(at, units);
  const std::string_view line = lines.line(here.line);
  const size_t byte = here.byte;
  if (here.line == 0) {
    if (steps.is_object() && steps.contains("too_large")) {
      if (line.empty()) return nullptr;
      return markdown("too large to show: " + steps.value("too_large", std::string()) + "\n");
    }
    const std::optional<step_view> s = step_at(steps, byte);
    if (!s) return nullptr;
    const json& j = *s->j;
    const query_text q = query_of_line(line);
    std::optional<std::string> inner;
    std::pair<size_t, size_t> range = {s->from, s->past};
    const auto kind = static_cast<call_kind>(j.value("kind", 0));
    const auto op = static_cast<operator_kind>(j.value("op", 0));
    // The line here has no carriage return at its end, which relalg's line 1 may keep.
    const size_t length = s->at <= q.text.size() ? std::min(s->length, q.text.size() - s->at) : 0;
    if (kind == call_kind::operation && j.contains("operand") && s->at < q.text.size()) {
      // The call is taken apart from its slice of the query but given its offset there, so that
      // its pieces hold offsets in the whole query and holds_byte can place them.
      const call c = describe_call(std::string_view(q.text).substr(s->at, length), s->at);
      const operand_info o = operand_of(j);
      if (op == operator_kind::project) {
        for (const piece& p : c.names) {
          if (!holds_byte(q, p, byte)) continue;
          inner = projected_hover(o, p.text);
          // holds_byte has just found this piece's span, so there is one to take. The range
          // shrinks to the name, and the editor marks that and not the whole call.
          range = *line_span(q, p);
        }
      } else if (op == operator_kind::select && c.has_comma && holds_byte(q, c.right, byte)) {
        const condition_call condition = describe_condition(c.right.text, c.right.at);
        inner = condition_hover(q, condition, byte, std::string(c.left.text), o, count, 1);
        // The condition's hover marks the word under the cursor. On a parenthesis or a comma there
        // may be no word, and the range stays that of the step.
        const auto [first, past] = word_at(line, byte);
        if (first < past) range = {first, past};
      }
    }
    // With nothing more exact to say, the hover made with the step is used.
    std::string shown_text = inner ? *inner : j.value("hover", std::string());
    if (!inner && kind == call_kind::name && s->at < q.text.size()) {
      // A relation's name: where the block that the lookup finds stands.
      const std::vector<block_info> blocks = index_blocks(text);
      if (const block_info* b =
              find_block(blocks, std::string_view(q.text).substr(s->at, length))) {
        shown_text += "\nits block starts at line " + std::to_string(b->header_line + 1) + "\n";
      } else {
        shown_text += "\nno block of the file has this name\n";
      }
    }
    json out = markdown(std::move(shown_text));
    out["range"] = range_of(lines, 0, range.first, range.second, units);
    return out;
  }
  for (const block_info& b : index_blocks(text)) {
    if (b.header_line != here.line) continue;
    // On a header line, the name alone has a hover.
    if (byte < b.name_at || byte >= b.name_at + b.name.size()) return nullptr;
    // The block alone, loaded as relalg loads it: the records it makes, duplicates merged.
    catalogue loaded;
    line_reader block(b.text);
    read_relations(block, loaded, 1);
    // A block from which no relation could be loaded counts as 0 records. Otherwise the number may
    // be below that of the data lines, as equal records are merged.
    const size_t records = loaded.relations.empty() ? 0 : loaded.relations[0]->recs.size();
    json out =
        markdown("relation **" + std::string(b.name) + "**, line " +
                 std::to_string(b.header_line + 1) + ": " + counted(records, "record", "records") +
                 " from " + counted(b.data_lines, "data line", "data lines") + "\n\n" +
                 fenced({std::string(b.header)}));
    out["range"] = range_of(lines, here.line, b.name_at, b.name_at + b.name.size(), units);
    return out;
  }
  return nullptr;
}

json inlay_hints(std::string_view text, const json& steps, position_units units) {
  json hints = json::array();
  if (!steps.is_object() || !steps.contains("steps")) return hints;
  const line_index lines(text);
  for (const json& j : steps["steps"]) {
    const std::optional<step_view> v = view_of(j);
    if (!v || static_cast<call_kind>(j.value("kind", 0)) != call_kind::operation) continue;
    hints.push_back({{"position", position_json(lines, 0, v->past, units)},
                     {"label", counted(j.value("count", size_t{0}), "record", "records")},
                     {"paddingLeft", true}});
  }
  return hints;
}

namespace {

// The shape a query node evaluates to, by the engine's shape rules, without a record: a name's
// from the first block of that name.
shape shape_of_node(const query_node& n, const std::vector<block_info>& blocks) {
  const call& c = n.what;
  if (c.kind == call_kind::name) {
    const block_info* b = find_block(blocks, c.text.text);
    // An unknown name, like a header that can't be parsed below, gives an empty shape: completion
    // then has no attributes to offer, but nothing fails.
    if (b == nullptr) return {};
    const std::unique_ptr<relation> r = parse_header(b->header);
    return r ? shape_of(*r) : shape{};
  }
  if (c.kind != call_kind::operation || !n.left) return {};
  const shape left = shape_of_node(*n.left, blocks);
  std::vector<std::string_view> names;
  for (const piece& p : c.names)
    names.push_back(p.text);
  // Rename, projection and product change the attributes; the other operators keep those of the
  // left operand. A product without a right operand in the tree uses the left one for both sides.
  switch (c.op) {
    case operator_kind::rename:
      return rename_shape(left, c.new_name.text, names);
    case operator_kind::project:
      return project_shape(left, names);
    case operator_kind::product:
      return product_shape(left, n.right ? shape_of_node(*n.right, blocks) : left);
    default:
      return kept_shape(left);
  }
}

// What goes at a place of line 1.
struct place {
  operand_role role = operand_role::query;
  bool nothing = false;               // a place where nothing is completed (a new name)
  const query_node* owner = nullptr;  // the call whose left operand's attributes a name takes
  // The innermost call around the place, for signature help.
  std::string word;
  // The role of each operand in order, which signature_help turns into the parts of its label.
  std::vector<operand_role> roles;
  // Which of `roles` the cursor is in, counted from 0.
  size_t active = 0;
};

// Where a call's argument text starts in the query (past its "("), or kNowhere.
size_t args_start(const piece& text, const piece& word) {
  // The offset is in the query, not in the call's own text: "project(R,a)" at 0 gives 8, just past
  // its parenthesis.
  if (text.at == kNowhere) return kNowhere;
  const size_t paren = text.text.find('(');
  if (paren == std::string_view::npos) return kNowhere;
  (void)word;
  return text.at + paren + 1;
}

// The index of the operand of `args` (starting at `from`) that holds query offset `pos`: the
// commas at depth 0 before it, as split_operands cuts.
size_t operand_index(std::string_view args, size_t from, size_t pos) {
  // `args` starts past the call's own parenthesis, so depth 0 is the call itself. In
  // "select(product(A,B),x)", with `from` 7, the comma at 16 is at depth 1 and doesn't count; the
  // one at 19 does. Offset 20 is then in operand 1, and 19, just before the comma, still in
  // operand 0.
  size_t index = 0;
  int depth = 0;
  for (size_t i = 0; i < args.size() && from + i < pos; ++i) {
    if (args[i] == '(') ++depth;
    if (args[i] == ')') --depth;
    if (args[i] == ',' && depth == 0) ++index;
  }
  return index;
}

// Narrows `p` down to the innermost condition around `pos`. The role is set first, so that each
// early return leaves a place where a condition goes: on the word itself, or after a word that
// isn't known.
void in_condition(std::string_view text, size_t at, size_t pos, place& p, int depth) {
  p.role = operand_role::condition;
  if (depth > kMaxConditionDepth || at == kNowhere) return;
  const condition_call c = describe_condition(text, at);
  const size_t from = args_start(c.text, c.word);
  if (from == kNowhere || pos < from) return;
  const condition_word* w = find_condition_word(c.word.text);
  if (w == nullptr) return;
  // Overwrites what the outer call put here, so signature help shows the innermost condition's
  // operands.
  p.word = std::string(w->word);
  p.roles.clear();
  const size_t most = operands_of(*w).most;
  for (size_t i = 0; i < most; ++i)
    p.roles.push_back(role_of_operand(*w, i));
  const size_t end = c.text.at + c.text.text.size();
  const std::string_view args = text.substr(from - at, std::min(end, text.size() + at) - from);
  // Commas beyond the last operand count as part of it, which keeps `active` a valid index into
  // `roles`.
  p.active = std::min(operand_index(args, from, pos), most - 1);
  p.role = role_of_operand(*w, p.active);
  if (p.role != operand_role::condition) return;
  const piece& inner = p.active == 0 ? c.left : c.right;
  // The end is included, because a cursor right after the last typed byte is still in that
  // operand.
  if (inner.at != kNowhere && pos >= inner.at && pos <= inner.at + inner.text.size())
    in_condition(inner.text, inner.at, pos, p, depth + 1);
}

// Walks down from the outermost call to the place of `pos`, filling `p` on the way. The role
// starts as a query, which is what stays when the cursor is on a name or on an operator's word.
void in_query(const query_node& n, size_t pos, place& p) {
  const call& c = n.what;
  p.role = operand_role::query;
  if (c.kind != call_kind::operation) return;
  const size_t from = args_start(c.text, c.word);
  const size_t end = c.text.at + c.text.text.size();
  // A cursor right at the end counts as inside, since the closing parenthesis may not be typed
  // yet.
  if (from == kNowhere || pos < from || pos > end) return;
  const operator_word& w = operator_of(c.op);
  p.word = std::string(w.word);
  p.roles = {role_of_operand(w, 0), role_of_operand(w, 1)};
  const std::string_view whole = c.text.text.substr(from - c.text.at);
  // More than one comma is normal, as in a projection's list; the names after the first all belong
  // to operand 1.
  p.active = std::min<size_t>(operand_index(whole, from, pos), 1);
  if (p.active == 0 || !c.has_comma) {
    p.active = 0;
    // An operation in the left operand replaces the word, roles and index set above; a plain name
    // leaves them, so signature help keeps showing this call.
    if (n.left) in_query(*n.left, pos, p);
    return;
  }
  p.role = role_of_operand(w, 1);
  // Kept while the condition is searched too, so that a comparison's value can be completed with
  // the attributes of this selection's operand.
  p.owner = &n;
  switch (p.role) {
    case operand_role::query:
      if (n.right) in_query(*n.right, pos, p);
      return;
    case operand_role::condition:
      in_condition(c.right.text, c.right.at, pos, p, 1);
      return;
    case operand_role::new_name:
      p.nothing = true;
      return;
    default:
      return;
  }
}

// The client's position `at` in relalg's line 1: the query taken apart and what goes there.
// Built in place, never moved: the tree's texts are views of `q.text`, and `here.owner` points
// into the tree.
struct line_one {
  line_one(std::string_view text, text_position at, position_units units) {
    const line_index lines(text);
    const line_place place_of_at = lines.place(at, units);
    if (place_of_at.line != 0) return;
    on_query = true;
    q = query_of_line(lines.line(0));
    // The first query byte at or after the cursor, so a cursor on a byte the query leaves out goes
    // to the next one kept. With columns 0, 1, 4, 5, byte 3 gives 2, and a byte past the end gives
    // 4, the query's length.
    const size_t pos = static_cast<size_t>(
        std::lower_bound(q.columns.begin(), q.columns.end(), place_of_at.byte) - q.columns.begin());
    tree = parse_query(q.text);
    // When the query can't be parsed, `here` keeps its defaults: a place for a query, with no call
    // around it.
    if (tree) in_query(*tree, pos, here);
  }
  line_one(const line_one&) = delete;
  line_one& operator=(const line_one&) = delete;

  bool on_query = false;  // false on any other line
  query_text q;
  std::unique_ptr<query_node> tree;
  place here;
};

// The words for an operand in a signature's label, not for its type in the code.
std::string role_text(operand_role r) {
  switch (r) {
    case operand_role::query:
      return "relation";
    case operand_role::condition:
      return "condition";
    case operand_role::value:
      return "value";
    case operand_role::attribute_name:
      return "attribute, ...";
    case operand_role::new_name:
      return "name(attribute, ...)";
  }
  return {};
}

}  // namespace

json completion_items(std::string_view text, text_position at, position_units units) {
  json items = json::array();
  const line_one l(text, at, units);
  const place& p = l.here;
  if (!l.on_query || p.nothing) return items;
  const std::vector<block_info> blocks = index_blocks(text);
  // The protocol's kinds: 3 function, 5 field, 7 class, 14 keyword.
  if (p.role == operand_role::query) {
    for (const operator_word& o : kOperators)
      items.push_back({{"label", o.word}, {"kind", 3}, {"detail", "operator"}});
    std::set<std::string_view> seen;
    for (const block_info& b : blocks) {
      // Blocks of one name are offered once, with the header of the first, the one find_block
      // finds.
      if (b.name.empty() || !seen.insert(b.name).second) continue;
      items.push_back({{"label", b.name}, {"kind", 7}, {"detail", std::string(b.header)}});
    }
    return items;
  }
  if (p.role == operand_role::condition) {
    for (const condition_word& c : kConditionWords)
      items.push_back({{"label", c.word}, {"kind", 14}, {"detail", "condition"}});
    return items;
  }
  // A name of the operand's attributes: a comparison's value or a projection's list.
  if (p.owner == nullptr || !p.owner->left) return items;
  // The shape is worked out from the headers alone, so no query is run while the user types.
  const shape s = shape_of_node(*p.owner->left, blocks);
  std::set<std::string> seen;
  for (const shape_attrib& a : s.attributes) {
    if (!seen.insert(a.name).second) continue;
    items.push_back({{"label", a.name},
                     {"kind", 5},
                     {"detail", kind_word(a.is_char) + ", attribute of " + s.name}});
  }
  return items;
}

// Shows the innermost call around the cursor with its operands; null when the cursor is in no
// call.
json signature_help(std::string_view text, text_position at, position_units units) {
  const line_one l(text, at, units);
  const place& p = l.here;
  if (!l.on_query || p.word.empty()) return nullptr;
  std::string label = p.word + "(";
  json parameters = json::array();
  for (size_t i = 0; i < p.roles.size(); ++i) {
    if (i > 0) label += ", ";
    // A parameter is given as its offsets in the label, which the editor highlights. For the word
    // "project" with a query and an attribute name, the label is "project(relation, attribute,
    // ...)" and the parameters are [8, 16) and [18, 32).
    const size_t from = label.size();
    label += role_text(p.roles[i]);
    parameters.push_back({{"label", {from, label.size()}}});
  }
  label += ")";
  return {{"signatures", json::array({{{"label", label}, {"parameters", parameters}}})},
          {"activeSignature", 0},
          {"activeParameter", p.active}};
}

json folding_ranges(std::string_view text) {
  const line_index lines(text);
  json ranges = json::array();
  for (const block_info& b : index_blocks(text)) {
    // Lines alone, so either unit gives the same.
    const size_t from = lines.position(b.header_line, 0, position_units::utf8).line;
    const size_t to = lines.position(b.last_line, SIZE_MAX, position_units::utf8).line;
    // A block that is a single line for the client has nothing to fold.
    if (to > from) ranges.push_back({{"startLine", from}, {"endLine", to}, {"kind", "region"}});
  }
  return ranges;
}

json definition_at(std::string_view uri, std::string_view text, text_position at,
                   position_units units) {
  const line_index lines(text);
  const line_place here = lines.place(at, units);
  if (here.line != 0) return nullptr;
  const std::string_view line = lines.line(0);
  const auto [first, past] = word_at(line, here.byte);
  // Without this test an empty word could be looked up and match a block that has no name.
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
    // The symbol's range runs to the end of the block's last line, so the editor can tell which
    // block the cursor is in. The selection range below, the name alone, has to lie within it.
    range["end"] = position_json(lines, b.last_line, SIZE_MAX, units);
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

// Puts the report next to its source: "/d/q.txt" gives "/d/q.report.txt". A dot in a directory's
// name is no extension, so "/a.b/c" gives "/a.b/c.report.txt"; nor is one that starts the file's
// name after a slash, so "/a/.rc" gives "/a/.rc.report.txt".
std::string report_path_for(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const bool has_extension =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
  return std::string(has_extension ? path.substr(0, dot) : path) + ".report.txt";
}

// Runs the whole text and writes the result to `report_path`. The value returned tells whether the
// file was replaced; what the run had to say about the query is in `messages`.
bool run_beside(std::string text, const std::string& report_path, std::string& messages) {
  std::string report;
  diagnostics to_messages(&messages);
  run_report(std::move(text), report, to_messages);
  // Replaced whole or not at all, as relalg replaces its OUTPUT.
  return replace_file(report_path.c_str(), report);
}

std::string uri_of_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : path) {
    // A plain char may be negative, which std::isalnum doesn't take and which would make the shift
    // below give a wrong index into kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace relalg
