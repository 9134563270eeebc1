// The key's lines and the grading of one answer.
#include "grade.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "catalogue.h"
#include "check_input.h"
#include "compare.h"
#include "diagnostics.h"
#include "finding.h"
#include "json.h"
#include "loader.h"
#include "platform_files.h"
#include "platform_process.h"
#include "query.h"
#include "reader.h"
#include "syntax.h"
#include "text.h"
#include "utf8.h"

namespace relalg {

namespace {

// Cuts the first word (up to a space or tab) off `line`.
std::string_view first_word(std::string_view& line) {
  // `line` should come in trimmed, or the word is empty. "q1 2 R" gives "q1" and leaves "2 R"; a
  // line of one word leaves `line` empty.
  size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t')
    ++end;
  const std::string_view word = line.substr(0, end);
  line = trimmed(line.substr(end));
  return word;
}

// A decimal number as a person writes points or seconds: digits, maybe a point and more digits.
// Not "inf", "1e400" or "0x10", which strtod would take.
bool parse_decimal(std::string_view word, double& value) {
  size_t digits = 0, point = 0;
  for (const char c : word) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && point == 0 && digits > 0) {
      point = 1;
    } else {
      return false;
    }
  }
  // The digit count is tested first, which keeps back() off an empty word. ".5" already failed in
  // the loop and "5." fails here. Up to 15 digits a double still tells any two such decimals
  // apart.
  if (digits == 0 || word.back() == '.' || digits > 15) return false;
  // strtod needs a terminated string, which a view does not promise.
  const std::string text(word);
  value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(value);
}

// What is wrong with a question's name, which names its answer file too; empty when nothing.
std::string name_mistake(std::string_view name) {
  if (name.find(kByteOrderMark) != std::string_view::npos) {
    return "a byte-order mark stands in the name of question " + std::string(name.substr(3)) +
           ": save the key without it";
  }
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return "a control byte stands in a question's name";
  }
  if (!is_utf8(name)) return "a question's name is not UTF-8";
  // front() needs a name that is not empty. "../x" fails on its first byte and "a/b" on the slash,
  // so a name stays one component of a path.
  if (name.front() == '.' || name.find_first_of("/\\:") != std::string_view::npos) {
    return "question " + std::string(name) +
           ": a name may not start with '.' nor hold '/', '\\' or ':' (it names a file)";
  }
  return {};
}

bool too_deep(const query_node& n) {
  // The marker may sit below other calls, so both operands are searched until one is found.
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

// The headers of a data file's relation blocks, without a record: the shapes of its relations.
std::string headers_only(std::string_view data) {
  line_reader in(data);
  std::string out(in.next());
  out += "\n";
  std::string_view header;
  while (find_header(in, header) == header_search::found) {
    // Moves past the block's records, so that the next search starts behind them; what it returns
    // is dropped on purpose.
    take_data_lines(in);
    // The empty line sets each header apart; without it a header would be read as a record of the
    // block before.
    out += "\n";
    out += header;
    out += "\n";
  }
  return out;
}

// What relalg writes evaluating `query` over the relations of `data` (its line 1 not read).
std::string messages_on(std::string_view query, std::string_view data) {
  line_reader in(data);
  in.next();
  catalogue cat;
  read_relations(in, cat, 1);
  std::string captured;
  diagnostics d(&captured);
  // Only the messages matter here, and they reach `captured` through `d`. An empty result means
  // that relalg had nothing to say.
  evaluate(cat, query_of_line(query).text, d);
  return captured;
}

// The first line of `lines`, without its line end.
std::string_view first_line(std::string_view lines) {
  return lines.substr(0, lines.find('\n'));
}

// The grading itself: "1" or "0" on the first line, then the feedback.
std::string grade_text(const grade_key& key, const grade_key::question& q, std::string_view query,
                       std::string_view answer_name) {
  compare_options options;
  options.names = key.names;
  std::string feedback;
  bool right = true;
  // Data files are tried in the key's order and the first difference ends the loop, so the
  // feedback tells of one database only.
  for (const grade_key::data_file& d : key.data) {
    const std::string input = answer_input(query, d.text);
    const compare_outcome c = compare(input, q.query, options);
    if (c.same) continue;
    right = false;
    // For a hidden file the feedback gives neither its path nor the records that differ.
    if (d.hidden) {
      feedback += "differs from the reference on a hidden database\n";
    } else {
      feedback += "differs from the reference on " + d.path + ":\n";
      feedback += indented(format_comparison(c, answer_name, "the reference"), "  ");
    }
    break;
  }
  // Generated databases come in only when every data file agreed. Until here options.generated
  // keeps its default, so the loop above does not ask for them.
  if (right && key.generated > 0) {
    options.generated = key.generated;
    const compare_outcome c = compare(answer_input(query, key.shown_data), q.query, options);
    if (!c.same) {
      right = false;
      feedback += "agrees with the reference on the data, but differs on a generated database:\n";
      feedback += indented(format_comparison(c, answer_name, "the reference"), "  ");
    }
  }
  if (right) {
    feedback += "same result as the reference on every database\n";
  } else if (key.hints != hint_level::none) {
    // The hint is searched on what feedback may show: the visible data and generated databases.
    const std::string input = answer_input(query, key.shown_data);
    compare_options hint_options = options;
    // Set again because the loop may have failed before options.generated was filled in.
    hint_options.generated = key.generated;
    // Compared anew over the shown data: the difference found above may come from a hidden file.
    // If only hidden data tells the two queries apart, this outcome can report no difference.
    const compare_outcome c = compare(input, q.query, hint_options);
    feedback += format_hint(hint_for(input, q.query, hint_options, c), key.hints);
  }
  if (!right) {
    // What relalg-check says about the query line, over the relations feedback may show.
    const std::string input = answer_input(query, key.shown_data);
    std::vector<finding> on_query;
    for (finding& f : check_input(input)) {
      if (f.line == 1) on_query.push_back(std::move(f));
    }
    if (!on_query.empty()) {
      feedback += "relalg-check:\n";
      feedback += indented(format_findings(answer_name, input, on_query), "  ");
    }
  }
  // grade_of_reply reads this first line back, so its form must change in both places together.
  return (right ? "1\n" : "0\n") + feedback;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only ASCII letters change, whatever the locale, so the bytes of other UTF-8 characters stay
    // intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A file in `folder` whose name is near `file` (another case, another ending), or empty.
std::string near_name(const std::string& folder, const std::string& file) {
  const std::string want = lower(file);
  // The stem ends at the first point: for "q1.txt", "Q1.TXT" matches as a whole and "q1.sql" by
  // its stem "q1". A name without a point is all stem.
  const std::string stem = want.substr(0, want.find('.'));
  constexpr size_t kLongestShown = 100;
  for (const std::string& name : folder_names(folder.c_str())) {
    // A file of the very name asked for is no suggestion, and a very long name would swamp the
    // student's message.
    if (name == file || name.size() > kLongestShown) continue;
    const std::string l = lower(name);
    if (l == want || l.substr(0, l.find('.')) == stem) return name;
  }
  return {};
}

// What a student reads where the answer file is not a plain file that can be read.
std::string unread_answer(plain_file what, const answer_file& a, int err) {
  const std::string& name = a.name;
  switch (what) {
    // A file that was read has no message; grade_reply does not call with this value.
    case plain_file::read:
      break;
    case plain_file::missing: {
      std::string line = "no answer: " + name + " is missing";
      // An empty folder means there is no place to look, so no other name is suggested.
      const std::string near = a.folder.empty() ? std::string() : near_name(a.folder, name);
      if (!near.empty()) line += "; " + near + " is there: name it " + name;
      return line + "\n";
    }
    case plain_file::link:
      return "no answer: " + name + " is a link; upload the file itself\n";
    case plain_file::folder:
      return "no answer: " + name + " is a folder; upload a text file\n";
    case plain_file::special:
      return "no answer: " + name +
             " is not a plain file (a pipe or a device); upload a text file\n";
    case plain_file::too_large:
      return "no answer: " + name + " is larger than " + std::to_string(kMaxAnswerBytes) +
             " bytes; keep the query on line 1 and less test data below it\n";
    case plain_file::unreadable:
      return "no answer: " + name + " cannot be read (" + error_text(err) + ")\n";
  }
  return {};
}

// Reads a setting's number: a decimal within [least, most].
bool read_setting(std::string_view word, double least, double most, double& value) {
  // Both bounds are allowed. `value` is written before the range is tested, so after a false it
  // may hold the refused number.
  return parse_decimal(word, value) && value >= least && value <= most;
}

}  // namespace

// Works in two passes: the lines fill `key`, then the whole key is checked, since a question may
// stand above the data files its reference is tried on. On false, `key` holds whatever was read up
// to the mistake and should not be graded with. A setting given twice keeps its last value.
bool read_key(std::string_view text, const std::string& folder, const file_reader& read,
              grade_key& key, std::string& error) {
  line_reader lines(text);
  while (!lines.eof()) {
    std::string_view line = trimmed(lines.next());
    const size_t number = lines.line_number();
    const std::string at = std::to_string(number) + ": ";
    // Tested on every line and before the comment test: a mark in front of '#' would otherwise
    // turn a comment into a question.
    if (line.starts_with(kByteOrderMark)) {
      error = at + "a byte-order mark starts the line: save the key without it";
      return false;
    }
    if (line.empty() || line.front() == '#') continue;
    const std::string_view word = first_word(line);
    if (word == "data" || word == "hidden") {
      if (line.empty()) {
        error = at + std::string(word) + " needs a FILE";
        return false;
      }
      grade_key::data_file d;
      d.path = std::string(line);
      // The rest of the line is the path, so it may hold spaces.
      d.hidden = word == "hidden";
      d.line = number;
      // A leading slash or backslash, or a drive such as "C:", makes the path absolute; other
      // paths are taken from `folder`. front() is sound because an empty rest was refused above.
      const bool absolute = d.path.front() == '/' || d.path.front() == '\\' ||
                            (d.path.size() > 1 && d.path[1] == ':');
      const std::string path = folder.empty() || absolute ? d.path : folder + "/" + d.path;
      if (std::string why; !read(path.c_str(), d.text, why)) {
        error = at + "cannot read " + path + (why.empty() ? "" : ": ") + why;
        return false;
      }
      key.data.push_back(std::move(d));
    } else if (word == "generated") {
      const char* end = line.data() + line.size();
      const auto [p, ec] = std::from_chars(line.data(), end, key.generated);
      // from_chars stops at the first byte that does not fit, so "3x" is refused by p != end
      // rather than read as 3.
      if (line.empty() || ec != std::errc() || p != end) {
        error = at + "generated needs a number of databases";
        return false;
      }
    } else if (word == "names" && line.empty()) {
      // Counts as the setting only when it stands alone: "names 2 R" is a question called "names".
      key.names = true;
    } else if (word == "time") {
      if (!read_setting(line, 0.1, 3600, key.seconds)) {
        error = at + "time needs the seconds one answer may take, from 0.1 to 3600";
        return false;
      }
    } else if (word == "memory") {
      double megabytes = 0;
      // A fraction is refused by its value, not its spelling: "64.0" passes and "64.5" does not.
      // The upper bound is 1048576.
      if (!read_setting(line, 64, 1 << 20, megabytes) || megabytes != std::floor(megabytes)) {
        error = at + "memory needs the megabytes one answer may take, a whole number from 64";
        return false;
      }
      key.memory_megabytes = static_cast<uint64_t>(megabytes);
    } else if (word == "hints") {
      static constexpr std::pair<std::string_view, hint_level> kLevels[] = {
          {"none", hint_level::none},
          {"where", hint_level::where},
          {"what", hint_level::what},
          {"fix", hint_level::fix}};
      const auto level = std::find_if(std::begin(kLevels), std::end(kLevels),
                                      [&](const auto& l) { return l.first == line; });
      // "hints" with nothing after it ends here too, as no level has an empty name.
      if (level == std::end(kLevels)) {
        error = at + "hints needs none, where, what or fix";
        return false;
      }
      key.hints = level->second;
    } else if (word == "visibility") {
      if (line != "visible" && line != "hidden" && line != "after_due_date" &&
          line != "after_published") {
        error = at + "visibility needs visible, hidden, after_due_date or after_published";
        return false;
      }
      key.visibility = std::string(line);
    } else {
      // Any other first word starts a question, so a misspelt setting lands here. "tiem 5" leaves
      // "5" as the points and no query, which is why the message below lists every form a line can
      // take.
      grade_key::question q;
      q.name = std::string(word);
      q.line = number;
      const std::string_view points = first_word(line);
      if (points.empty() || line.empty()) {
        error = at +
                "expected NAME POINTS QUERY, data FILE, hidden FILE, generated N, names, time "
                "SECONDS, memory MEGABYTES, visibility WORD or hints LEVEL";
        return false;
      }
      if (const std::string mistake = name_mistake(q.name); !mistake.empty()) {
        error = at + mistake;
        return false;
      }
      if (!parse_decimal(points, q.points)) {
        error =
            at + "the points of " + q.name + " are not a decimal number: " + std::string(points);
        return false;
      }
      q.query = std::string(line);
      // Two questions of one name would be graded from the same answer file.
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
  // The checks below and the choice of shown_data use key.data.front(), which needs at least one
  // file.
  if (key.data.empty()) {
    error = "the key names no data file";
    return false;
  }
  // A data file that relalg reads otherwise than its author meant grades wrongly for everyone
  // (a missing empty line makes a header a record).
  for (const grade_key::data_file& d : key.data) {
    for (const finding& f : check_input(d.text)) {
      if (f.line <= 1 || f.level != severity::error) continue;
      error = std::to_string(d.line) + ": relalg-check finds a mistake in " + d.path + ":" +
              std::to_string(f.line) + ": " + f.text;
      return false;
    }
  }
  // A reference on which relalg writes a message gives every right answer 0 points.
  for (const grade_key::question& q : key.questions) {
    for (const grade_key::data_file& d : key.data) {
      // Tried on hidden files too, since answers are compared on them as well.
      const std::string messages = messages_on(q.query, d.text);
      if (messages.empty()) continue;
      error = std::to_string(q.line) + ": relalg writes a message evaluating the reference of " +
              q.name + " on " + d.path + ": " + std::string(first_line(messages));
      return false;
    }
    // A name relalg passes over in silence (an attribute that a projection does not find): a
    // reference is held to every warning.
    for (const finding& f : check_input(answer_input(q.query, key.data.front().text))) {
      // Only the query's own line counts, as the data below it was checked above. A note merely
      // sums up findings that were not shown.
      if (f.line != 1 || f.level == severity::note) continue;
      error = std::to_string(q.line) + ": relalg-check finds a mistake in the reference of " +
              q.name + ": " + f.text;
      return false;
    }
  }
  const auto shown = std::find_if(key.data.begin(), key.data.end(),
                                  [](const grade_key::data_file& d) { return !d.hidden; });
  // Where every file is hidden, feedback works on the first file's headers alone: it can name the
  // relations and attributes but shows no record.
  key.shown_data = shown != key.data.end() ? shown->text : headers_only(key.data.front().text);
  return true;
}

job_limits answer_limits(const grade_key& key) {
  job_limits limits;
  limits.seconds = key.seconds;
  // Megabytes to bytes: 64 << 20 is 67108864. The largest setting, 2^20 megabytes, gives 2^40
  // bytes, which fits 64 bits.
  limits.memory_bytes = key.memory_megabytes << 20;
  return limits;
}

std::string grade_reply(const grade_key& key, const grade_key::question& q, const answer_file& a) {
  // Every return of this function begins with "0\n" or "1\n", the mark by which grade_of_reply
  // knows a finished reply. An empty path stands for an answer that was not handed in.
  if (a.path.empty()) return "0\nno answer: " + a.name + " is missing\n";
  std::string answer;
  int err = 0;
  const plain_file what = read_plain_file(a.path.c_str(), kMaxAnswerBytes, answer, err);
  if (what != plain_file::read) return "0\n" + unread_answer(what, a, err);
  line_reader lines(answer);
  const std::string query(lines.next());
  if (trimmed(query).empty()) return "0\nno answer: line 1 of " + a.name + " is empty\n";
  const std::string bare = query_of_line(query).text;
  // Tested before any comparison, so the student reads the reason instead of a difference from the
  // reference.
  if (too_deep(*parse_query(bare))) {
    return "0\nthe query is nested more than " + std::to_string(kMaxQueryDepth) +
           " calls deep: relalg does not evaluate it\n";
  }
  return grade_text(key, q, query, a.name);
}

question_grade grade_of_reply(const grade_key& key, const grade_key::question& q, job_end end,
                              const std::string& reply) {
  question_grade g;
  g.name = q.name;
  g.max_score = q.points;
  // Comes before any look at the reply: past the time limit the score stays at its default,
  // whatever the job wrote.
  if (end == job_end::timed_out) {
    g.output = "took longer than the time limit of " + json_number(key.seconds) +
               " s per question: no points\n";
    return g;
  }
  // A job can end normally and still leave no usable reply, so the mark is tested as well as the
  // way it ended.
  const bool whole = reply.starts_with("1\n") || reply.starts_with("0\n");
  if (end != job_end::done || !whole) {
    const char* why = end == job_end::out_of_memory ? "out of memory"
                      : end == job_end::cpu_limit   ? "out of processor time"
                                                    : "it stopped without an answer";
    g.output = std::string("0 points: the grader could not finish this answer (") + why + ")\n";
    return g;
  }
  // Points are all or nothing. The mark was found above, so the reply has the two bytes that
  // substr(2) drops.
  g.score = reply.starts_with("1\n") ? q.points : 0;
  g.output = reply.substr(2);
  return g;
}

question_grade grade_answer(const grade_key& key, const grade_key::question& q,
                            const answer_file& answer) {
  std::string reply;
  // Reading and parsing the answer run inside the limits along with the comparison, so an answer
  // that uses up time or memory ends its own job and comes back as a job_end.
  const job_end end = run_limited(
      answer_limits(key), [&] { return grade_reply(key, q, answer); }, reply);
  return grade_of_reply(key, q, end, reply);
}

}  // namespace relalg
