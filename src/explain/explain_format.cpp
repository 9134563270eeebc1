/*
 * Turns a finished explanation into indented text, one JSON object or a Graphviz graph by walking
 * its tree of steps from the root, each step before its operands. The three walks are recursive,
 * so stack use grows with the nesting of the query, and they append to one output string passed
 * down. step_word, mark_texts and shortened serve all three, so names, remarks and cut texts agree
 * between the forms. Nothing in the explanation is changed; positions come from its span and text,
 * which count in the line with its spaces.
 */
#include "explain_format.h"

#include <cstdint>

#include "json.h"
#include "utf8.h"

namespace relalg {

namespace {

std::string counted(size_t n, std::string_view one, std::string_view many) {
  std::string out = std::to_string(n);
  out += ' ';
  out += n == 1 ? one : many;
  return out;
}

// Long texts are cut for the text and dot forms, at a character's first byte.
constexpr size_t kShownText = 60;

// A text of up to 63 bytes stays whole, since cutting it to 60 and adding three dots would save
// nothing: 64 bytes become 63. This counts bytes, not characters.
std::string shortened(std::string_view text) {
  if (text.size() <= kShownText + 3) return std::string(text);
  size_t cut = kShownText;
  // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping back over them drops a
  // character that straddles the cut instead of leaving half of it.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(text.substr(0, cut)) + "...";
}

// Where a step stands in line 1 for a person: "1:9-14" (columns from 1, both ends included),
// "1:9" for an empty text, "nowhere" for none.
std::string place(const explanation& e, const step& s) {
  const auto [start, end] = e.span(s);
  if (start == kNowhere) return "nowhere";
  std::string out = "1:";
  out += std::to_string(start + 1);
  // The span counts from 0 with its end excluded, so that end is already the last column counted
  // from 1: start 8 and end 14 give "1:9-14". A text of one byte prints as a single column, like
  // an empty one.
  if (end > start + 1) {
    out += '-';
    out += std::to_string(end);
  }
  return out;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// ---- text ----

void text_step(const explanation& e, const step& s, const std::string& first,
               const std::string& rest, std::string& out) {
  // `first` leads the step's own first line and ends in its branch mark; `rest` leads every line
  // below it, so the bars of the callers still open run on unbroken.
  out += first;
  out += step_word(s);
  out += "  ";
  out += place(e, s);
  out += "  ";
  const std::string_view text = e.text(s);
  out += s.at == kNowhere ? "(no text)" : text.empty() ? "(empty)" : shortened(text);
  out += '\n';

  // The bar is drawn beside the details only where operands follow, to join this step to their
  // branches.
  const std::string detail = rest + (s.operands.empty() ? "   " : "|  ");
  out += detail + s.header + '\n';
  std::string summary = counted(s.count, "record", "records");
  for (const std::string& m : mark_texts(s))
    summary += "; " + m;
  out += detail + summary + '\n';
  for (const std::string& rec : s.records)
    out += detail + "  " + rec + '\n';
  // With no records kept, as when zero rows were asked for, this line is left out: the summary has
  // already given the count.
  if (!s.records.empty() && s.count > s.records.size())
    out += detail + "  ... " + counted(s.count - s.records.size(), "more", "more") + '\n';
  for (const std::string& m : s.first_own_messages)
    out += detail + "! " + m + '\n';
  // The number is the total, not the remainder: with 5 own messages, three are listed and the line
  // says 5. Messages of operands appear at the operands' own steps.
  if (s.own_messages > s.first_own_messages.size()) {
    out += detail + "! ... " + std::to_string(s.own_messages) + " messages here in all\n";
  }

  for (size_t i = 0; i < s.operands.size(); ++i) {
    const bool last = i + 1 == s.operands.size();
    // Below the last operand the bar stops, so its lines get blanks where the earlier operands get
    // a bar.
    text_step(e, *s.operands[i], rest + (last ? "`- " : "+- "), rest + (last ? "   " : "|  "), out);
  }
}

// ---- JSON ----

void json_strings(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
}

void json_count(std::string& out, std::string_view name, size_t n) {
  append_json_field(out, name);
  out += std::to_string(n);
}

void json_flag(std::string& out, std::string_view name, bool b) {
  append_json_field(out, name);
  out += b ? "true" : "false";
}

void json_step(const explanation& e, const step& s, std::string& out) {
  // The first field is written by hand, without the comma that has to stand before each later one.
  out += "{\"call\":";
  append_json_string(out, step_word(s));
  // Cut like the other forms: whole texts would make a deep query's object grow with the square
  // of its length. start and end give the whole text.
  append_json_field(out, "text");
  append_json_string(out, shortened(e.text(s)));
  const auto [start, end] = e.span(s);
  // Both are offsets from 0 with the end excluded, so what the text form calls "1:9-14" is start 8
  // and end 14 here.
  if (start == kNowhere) {
    out += ",\"start\":null,\"end\":null";
  } else {
    json_count(out, "start", start);
    json_count(out, "end", end);
  }
  append_json_field(out, "header");
  append_json_string(out, s.header);
  json_count(out, "count", s.count);
  append_json_field(out, "records");
  json_strings(out, s.records);
  json_count(out, "messages", s.messages);
  append_json_field(out, "first_messages");
  json_strings(out, s.first_messages);
  json_count(out, "own_messages", s.own_messages);
  append_json_field(out, "first_own_messages");
  json_strings(out, s.first_own_messages);
  json_flag(out, "used_twice", s.used_twice);
  json_flag(out, "dropped_all", s.dropped_all);
  json_flag(out, "held_for_all", s.held_for_all);
  json_count(out, "merged", s.merged);
  append_json_field(out, "marks");
  json_strings(out, mark_texts(s));
  append_json_field(out, "operands");
  out += '[';
  for (size_t i = 0; i < s.operands.size(); ++i) {
    if (i > 0) out += ',';
    json_step(e, *s.operands[i], out);
  }
  out += "]}";
}

// ---- dot ----

// A text inside a dot label: quotes and backslashes escaped, a control byte as a space, a byte
// that starts no UTF-8 character as U+FFFD.
void dot_text(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // These two need their own branch ahead of the UTF-8 one, which would copy them unescaped and
    // let a quote end the label early.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += ' ';
    } else if (const size_t n = utf8_length(text, i); n > 0) {
      out += text.substr(i, n);
      i += n;
      continue;
    } else {
      // One mark stands for one byte, and the scan resumes at the very next, so a good character
      // after a bad byte is still found.
      out += kReplacement;
    }
    ++i;
  }
}

// Lines of a label, each ended by \l (left-aligned).
void dot_line(std::string& out, std::string_view text) {
  dot_text(out, text);
  // Added after the escaping, which would otherwise double this backslash. Texts are likewise cut
  // before they are escaped, so no escape is split.
  out += "\\l";
}

size_t dot_step(const explanation& e, const step& s, size_t& next, std::string& out) {
  // `next` is shared by the whole walk, which keeps the ids unique. They are given on the way
  // down: the root is s0, its first operand s1, that one's operand s2, and only then the root's
  // second operand s3.
  const size_t id = next++;
  out += "  s" + std::to_string(id) + " [label=\"";
  std::string title(step_word(s));
  title += "  " + place(e, s) + "  ";
  title += s.at == kNowhere ? "(no text)" : shortened(e.text(s));
  dot_line(out, title);
  dot_line(out, s.header);
  std::string summary = counted(s.count, "record", "records");
  for (const std::string& m : mark_texts(s))
    summary += "; " + m;
  dot_line(out, summary);
  for (const std::string& rec : s.records)
    dot_line(out, "  " + rec);
  if (!s.records.empty() && s.count > s.records.size())
    dot_line(out, "  ... " + counted(s.count - s.records.size(), "more", "more"));
  for (const std::string& m : s.first_own_messages)
    dot_line(out, "! " + m);
  if (s.own_messages > s.first_own_messages.size())
    dot_line(out, "! ... " + std::to_string(s.own_messages) + " messages here in all");
  out += '"';
  if (s.dropped_all) out += ", color=red";
  if (s.own_messages > 0) out += ", style=bold";
  out += "];\n";
  for (const auto& o : s.operands) {
    const size_t child = dot_step(e, *o, next, out);
    out += "  s" + std::to_string(id) + " -> s" + std::to_string(child);
    // An operand that serves as both has a single box and a single edge, so the label tells of the
    // second use.
    if (o->used_twice) out += " [label=\"used twice\"]";
    out += ";\n";
  }
  return id;
}

}  // namespace

std::string_view step_word(const step& s) {
  switch (s.kind) {
    case call_kind::operation:
      return operator_of(s.op).word;
    case call_kind::name:
      return "relation";
    case call_kind::unknown:
      return "unknown";
    case call_kind::too_deep:
      return "too_deep";
  }
  return "unknown";
}

// Marks come in a fixed order, with the notes last on every path. A product of 3 records and none
// gives "every record dropped here", then "3 x 0 pairs".
std::vector<std::string> mark_texts(const step& s) {
  std::vector<std::string> marks;
  if (s.used_twice) marks.emplace_back("used twice");
  if (s.dropped_all) marks.emplace_back("every record dropped here");
  if (s.held_for_all) marks.emplace_back("the condition held for every record");
  if (s.merged > 0) marks.push_back(counted(s.merged, "duplicate merged", "duplicates merged"));
  if (s.kind != call_kind::operation) {
    marks.insert(marks.end(), s.notes.begin(), s.notes.end());
    return marks;
  }
  const std::vector<size_t> in = s.operand_counts();
  // An operation without operands has no in[0] to read below.
  if (in.empty()) {
    marks.insert(marks.end(), s.notes.begin(), s.notes.end());
    return marks;
  }
  if (s.op == operator_kind::product && in.size() == 2) {
    marks.push_back(std::to_string(in[0]) + " x " + std::to_string(in[1]) + " pairs");
  }
  // A minus says how many it kept even where it removed nothing, as a select says that its
  // condition held for every record.
  const bool kept_all = s.op == operator_kind::minuss && in[0] > 0 && in[0] == s.count;
  // A selection that leaves 2 of 5 says "kept 2 of 5"; a minus that removes none of 4 says "kept 4
  // of 4" through kept_all. Where all were dropped, the earlier mark has said so.
  if ((s.op == operator_kind::select || s.op == operator_kind::minuss) && !s.dropped_all &&
      !s.held_for_all && (in[0] > s.count || kept_all)) {
    marks.push_back("kept " + std::to_string(s.count) + " of " + std::to_string(in[0]));
  }
  marks.insert(marks.end(), s.notes.begin(), s.notes.end());
  return marks;
}

std::string explain_text(const explanation& e) {
  std::string out;
  if (e.root) text_step(e, *e.root, "", "", out);
  return out;
}

std::string explain_json(const explanation& e) {
  std::string out = "{\"query\":";
  // The line with its spaces, not the query without them, because each step's start and end are
  // offsets into it.
  append_json_string(out, e.line);
  json_count(out, "rows", e.rows);
  json_count(out, "shown_messages", kShownMessages);
  append_json_field(out, "root");
  if (e.root) {
    json_step(e, *e.root, out);
  } else {
    out += "null";
  }
  out += "}\n";
  return out;
}

std::string explain_dot(const explanation& e) {
  std::string out =
      "digraph explain {\n"
      "  node [shape=box, fontname=\"monospace\"];\n";
  size_t next = 0;
  if (e.root) dot_step(e, *e.root, next, out);
  out += "}\n";
  return out;
}

}  // namespace relalg
