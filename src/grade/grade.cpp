// The key's lines and the grading of one answer.
#include "grade.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "check_input.h"
#include "compare.h"
#include "finding.h"
#include "platform.h"
#include "reader.h"
#include "syntax.h"
#include "utf8.h"

namespace relalg {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Cuts the first word (up to a space or tab) off `line`.
std::string_view first_word(std::string_view& line) {
  size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t')
    ++end;
  const std::string_view word = line.substr(0, end);
  line = trim(line.substr(end));
  return word;
}

bool parse_points(std::string_view word, double& points) {
  const std::string text(word);
  char* end = nullptr;
  points = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && points >= 0;
}

bool too_deep(const query_node& n) {
  if (n.what.kind == call_kind::too_deep) return true;
  return (n.left && too_deep(*n.left)) || (n.right && too_deep(*n.right));
}

// The answer's query over a data file's relations.
std::string answer_input(std::string_view query, std::string_view data) {
  const size_t nl = data.find('\n');
  std::string input(query);
  if (nl != std::string_view::npos) input += data.substr(nl);
  return input;
}

// The grading itself, without the time limit: "1" or "0" on the first line, then the feedback.
std::string grade_text(const grade_key& key, const grade_key::question& q, std::string_view query,
                       std::string_view answer_name) {
  compare_options options;
  options.names = key.names;
  std::string feedback;
  bool right = true;
  for (const grade_key::data_file& d : key.data) {
    const std::string input = answer_input(query, d.text);
    const compare_outcome c = compare(input, q.query, options);
    if (c.same) continue;
    right = false;
    if (d.hidden) {
      feedback += "differs from the reference on a hidden database\n";
    } else {
      feedback += "differs from the reference on " + d.path + ":\n";
      feedback += indented(format_comparison(c, answer_name, "the reference"), "  ");
    }
    break;
  }
  if (right && key.generated > 0 && !key.data.empty()) {
    options.generated = key.generated;
    const compare_outcome c = compare(answer_input(query, key.data.front().text), q.query, options);
    if (!c.same) {
      right = false;
      feedback += "agrees with the reference on the data, but differs on a generated database:\n";
      feedback += indented(format_comparison(c, answer_name, "the reference"), "  ");
    }
  }
  if (right) {
    feedback += "same result as the reference on every database\n";
  } else if (!key.data.empty()) {
    // What relalg-check says about the query line, on the first data file.
    const std::string input = answer_input(query, key.data.front().text);
    std::vector<finding> on_query;
    for (finding& f : check_input(input)) {
      if (f.line == 1) on_query.push_back(std::move(f));
    }
    if (!on_query.empty()) {
      feedback += "relalg-check:\n";
      feedback += indented(format_findings(answer_name, input, on_query), "  ");
    }
  }
  return (right ? "1\n" : "0\n") + feedback;
}

}  // namespace

bool read_key(std::string_view text, const std::string& folder, grade_key& key,
              std::string& error) {
  line_reader lines(text);
  while (!lines.eof()) {
    std::string_view line = trim(lines.next());
    const std::string at = std::to_string(lines.line_number()) + ": ";
    if (line.empty() || line.front() == '#') continue;
    const std::string_view word = first_word(line);
    if (word == "data" || word == "hidden") {
      if (line.empty()) {
        error = at + std::string(word) + " needs a FILE";
        return false;
      }
      grade_key::data_file d;
      d.path = std::string(line);
      d.hidden = word == "hidden";
      const bool absolute = d.path.front() == '/' || d.path.front() == '\\' ||
                            (d.path.size() > 1 && d.path[1] == ':');
      const std::string path = folder.empty() || absolute ? d.path : folder + "/" + d.path;
      if (!read_file(path.c_str(), d.text)) {
        error = at + "cannot read " + path;
        return false;
      }
      key.data.push_back(std::move(d));
    } else if (word == "generated") {
      const char* end = line.data() + line.size();
      const auto [p, ec] = std::from_chars(line.data(), end, key.generated);
      if (line.empty() || ec != std::errc() || p != end) {
        error = at + "generated needs a number of databases";
        return false;
      }
    } else if (word == "names" && line.empty()) {
      key.names = true;
    } else {
      grade_key::question q;
      q.name = std::string(word);
      const std::string_view points = first_word(line);
      if (!parse_points(points, q.points) || line.empty()) {
        error = at + "expected NAME POINTS QUERY, data FILE, hidden FILE, generated N or names";
        return false;
      }
      q.query = std::string(line);
      for (const grade_key::question& other : key.questions) {
        if (other.name == q.name) {
          error = at + "question " + q.name + " is named twice";
          return false;
        }
      }
      key.questions.push_back(std::move(q));
    }
  }
  if (key.questions.empty()) {
    error = "the key names no question";
    return false;
  }
  if (key.data.empty()) {
    error = "the key names no data file";
    return false;
  }
  return true;
}

question_grade grade_answer(const grade_key& key, const grade_key::question& q,
                            const std::optional<std::string>& answer,
                            std::string_view answer_name) {
  question_grade g;
  g.name = q.name;
  g.max_score = q.points;
  if (!answer) {
    g.output = "no answer: " + std::string(answer_name) + " is missing\n";
    return g;
  }
  line_reader lines(*answer);
  const std::string query(lines.next());
  if (trim(query).empty()) {
    g.output = "no answer: line 1 of " + std::string(answer_name) + " is empty\n";
    return g;
  }
  const std::string bare = query_of_line(query).text;
  if (too_deep(*parse_query(bare))) {
    g.output = "the query is nested more than " + std::to_string(kMaxQueryDepth) +
               " calls deep: relalg does not evaluate it\n";
    return g;
  }
  std::string text;
  if (!run_with_time_limit(
          kQuestionSeconds, [&] { return grade_text(key, q, query, answer_name); }, text)) {
    g.output = "took longer than the time limit of " + json_number(kQuestionSeconds) +
               " s per question: no points\n";
    return g;
  }
  g.score = text.starts_with("1\n") ? q.points : 0;
  g.output = text.substr(2);
  return g;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // JSON is UTF-8: a byte that starts no character stands for U+FFFD, as a reader shows it.
      const size_t n = utf8_length(text, i);
      if (n == 0) {
        out += "\\ufffd";
      } else {
        out += text.substr(i, n);
        i += n - 1;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string json_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace relalg
