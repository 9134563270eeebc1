#include "check_input.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "check_header.h"
#include "check_lines.h"
#include "check_query.h"
#include "check_records.h"
#include "check_sql.h"
#include "reader.h"

namespace relalg {

namespace {

// Findings of one kind shown per relation (and for the query) before they are only counted.
constexpr size_t kShownPerKind = 3;

class input_checker {
 public:
  explicit input_checker(std::string_view input) : input_(input), out_(kShownPerKind) {}

  std::vector<finding> run(std::vector<edit>* hidden_edits) {
    line_reader in(input_);
    std::string_view query = in.next();
    size_t query_number = 1;
    // Nothing of SQL's words is meant as relalg reads them: the cause is all there is.
    std::optional<finding> sql = sql_query(query);
    std::optional<continued_query> c;
    std::optional<title_above> t;
    if (sql) {
      // Checked at the end, against the relations.
    } else if (c = query_continued(query, in); c) {
      // Read on as the file reads with the lines joined.
      out_.add("continued", std::move(c->f));
      while (in.line_number() < c->last_line)
        in.next();
      joined_query_ = std::move(c->query);
      query = joined_query_;
    } else if (t = title_line(query, in); t) {
      // Read on as the file reads with the title gone: the query, then the blocks.
      out_.add("title", std::move(t->f));
      while (in.line_number() < t->query_number)
        in.next();
      query = t->query;
      query_number = t->query_number;
    }
    std::string_view line;
    // A header among the records of a block, which starts a block of its own as the empty line
    // before it would.
    std::optional<header_at> pending;
    for (;;) {
      header_search how = header_search::found;
      size_t n = 0;
      if (pending) {
        line = pending->line;
        n = pending->n;
        if (in.eof()) how = header_search::header_without_line_end;
        pending.reset();
      } else {
        const size_t search_start = in.line_number();
        how = find_header(in, line);
        if (how == header_search::end) break;
        n = in.line_number();
        // The checks go on as the file reads with the fix made.
        if (how == header_search::too_many_empty_lines &&
            !ignored_after_empty_lines(in, line, n, search_start)) {
          break;
        }
      }
      if (how == header_search::header_without_line_end) {
        finding f(n, 1, severity::warning, "a header on the last line, without a line end",
                  "relalg does not use it: relation " + quoted(cut_header(line).name) +
                      " is not loaded; end the line");
        f.fix = "end the line";
        f.edits.push_back({n, line.size(), line.size(), "\n"});
        out_.add("last header", std::move(f));
      }
      if (looks_empty(line)) {
        // Checked on as the empty line it looks like.
        blank_header(in, line, n);
        continue;
      }
      if (looks_like_comment(line)) {
        // Checked on as if it were not there.
        add("comment",
            comment_line(n, "the header of a relation named " + quoted(cut_header(line).name)));
        continue;
      }
      pending = block(in, line, n);
    }
    std::vector<shape> shapes;
    shapes.reserve(relations_.size());
    for (loaded& r : relations_)
      shapes.push_back(std::move(r.s));
    if (sql) {
      // The query meant is written in as the fix only where it checks clean: a fix never
      // leaves a finding that the file did not show.
      if (!sql->edits.empty()) {
        finding_list meant(kShownPerKind);
        check_query(sql->fix, shapes, meant, 1);
        if (!meant.take().empty()) sql->edits.clear();
      }
      out_.add("sql", std::move(*sql));
      out_.end_scope("the query");
    } else {
      check_query(query, shapes, out_, query_number);
    }
    if (hidden_edits != nullptr) *hidden_edits = out_.take_hidden_edits();
    return out_.take();
  }

 private:
  void add(std::string_view kind, size_t line, size_t column, severity level, std::string text,
           std::string note = {}) {
    add(kind, finding{line, column, level, std::move(text), std::move(note)});
  }

  void add(std::string_view kind, finding f) { out_.add(kind, std::move(f)); }

  // The line after `in`, without reading it.
  static std::string_view peek(line_reader in) { return in.next(); }

  // A line of blanks where a header is looked for: relalg takes it for one.
  void blank_header(const line_reader& in, std::string_view line, size_t n) {
    const std::string_view next = peek(in);
    std::string does = "takes it for the header of a relation named " + quoted(line);
    if (!next.empty()) {
      does += " and reads the lines after it, up to the next empty line, as its records";
      if (next.find('(') != std::string_view::npos) {
        does += ", so " + quoted(cut_header(next).name) + " is not loaded";
      }
    }
    out_.add("blank line", look_empty_line(line, n, does, !next.empty()));
  }

  // The search for a header read its last allowed line: anything after it is never read. Moves
  // `line` and `n` on to the first line that is not empty; false where there is none.
  bool ignored_after_empty_lines(line_reader& in, std::string_view& line, size_t& n,
                                 size_t search_start) {
    while (line.empty() && !in.eof()) {
      line = in.next();
      n = in.line_number();
    }
    if (line.empty()) return false;
    finding f(n, 1, severity::error, "more than 54 empty lines before this line",
              "relalg stops reading after 54 empty lines in a row: this line and everything "
              "after it are ignored");
    // One empty line is kept.
    f.fix = "delete the empty lines " + std::to_string(search_start + 2) + " to " +
            std::to_string(n - 1);
    for (size_t k = search_start + 2; k < n; ++k)
      f.edits.push_back({k, 0, 0, {}, true});
    add("empty lines", std::move(f));
    return true;
  }

  struct header_at {
    std::string_view line;
    size_t n;
  };

  // Checks one block; where a line among its records looks like a header, that line.
  std::optional<header_at> block(line_reader& in, std::string_view header, size_t n) {
    header_check h = check_header(header, n);
    for (auto& [kind, f] : h.findings)
      add(kind, std::move(f));
    shape& s = h.s;
    const bool usable = h.usable;
    const std::string what = "the records of " + quoted(s.name);
    // One look-up per block: a file of many relations is checked in time linear in their number.
    if (const auto [first, added] = first_header_.try_emplace(s.name, n); !added) {
      add("twice", n, 1, severity::warning,
          "a second relation named " + quoted(s.name) + " (the first is on line " +
              std::to_string(first->second) + ")",
          "queries find only the first");
    }
    bool quiet = !usable;
    bool first = true;  // no record read yet (comment lines go with their fix)
    for (;;) {
      const std::string_view line = in.next();
      // A line of blanks is checked on as the empty line it looks like.
      const bool blank = !line.empty() && (line[0] == ' ' || line[0] == '\t') && looks_empty(line);
      if (blank) blank_record(in, line, s);
      if (line.empty() || blank) {
        if (first && usable && records_after_empty_line(in, n, s)) continue;
        break;
      }
      if (first && !looks_like_comment(line)) first = false;
      std::optional<header_at> next;
      if (!quiet) {
        quiet = !records_.check(line, in.line_number(), s);
        if (quiet && looks_like_header(line)) next = header_at{line, in.line_number()};
      }
      if (next || in.eof()) {
        end_block(what, std::move(s), n);
        return next;
      }
    }
    end_block(what, std::move(s), n);
    return std::nullopt;
  }

  void end_block(const std::string& what, shape s, size_t n) {
    out_.end_scope(what);
    relations_.push_back({std::move(s), n});
  }

  // A line of blanks among the records: relalg reads it as one more.
  void blank_record(const line_reader& in, std::string_view line, const shape& s) {
    const std::string_view next = peek(in);
    std::string does = "reads it as a record of " + quoted(s.name);
    if (!next.empty()) {
      does += ", and the lines after it, up to the next empty line, too";
      if (next.find('(') != std::string_view::npos) {
        does += ", so " + quoted(cut_header(next).name) + " is not loaded";
      }
    }
    out_.add("blank line", look_empty_line(line, in.line_number(), does, !next.empty()));
  }

  // The empty line read right after the header of `s` (line `n`) and the lines after it: true,
  // with `in` moved past the empty lines, where records follow them. Comment lines and lines of
  // blanks between count as gone, as their fixes make them.
  bool records_after_empty_line(line_reader& in, size_t n, const shape& s) {
    line_reader ahead = in;
    std::string_view line, first;
    size_t first_number = 0;
    while (!ahead.eof()) {
      line = ahead.next();
      if (line.empty()) continue;
      if (first_number == 0) {
        first = line;
        first_number = ahead.line_number();
      }
      if (!looks_empty(line) && !looks_like_comment(line)) break;
    }
    if (!looks_like_record(line, s) || looks_like_header(line)) return false;
    const size_t records = ahead.line_number();
    add("empty line", empty_line_after_header(s, n, first_number, first));
    while (in.line_number() + 1 < records) {
      const std::string_view skipped = in.next();
      const size_t k = in.line_number();
      if (looks_empty(skipped)) {
        blank_header(in, skipped, k);
      } else if (looks_like_comment(skipped)) {
        add("comment",
            comment_line(k, "the header of a relation named " + quoted(cut_header(skipped).name)));
      }
    }
    return true;
  }

  std::string_view input_;
  finding_list out_;
  std::string joined_query_;  // a query written over several lines, joined
  // The blocks read so far, each with the line of its header.
  struct loaded {
    shape s;
    size_t header_line = 0;
  };
  std::vector<loaded> relations_;
  std::unordered_map<std::string, size_t> first_header_;  // each name's first header line
  record_checker records_{out_};
};

}  // namespace

std::vector<finding> check_input(std::string_view input, std::vector<edit>* hidden_edits) {
  // Old Mac line ends: relalg reads the whole file as line 1. That is the cause; the rest is
  // checked as the fix makes the file, each finding shown where its line starts in line 1.
  const size_t first_end = input.find('\r');
  if (input.find('\n') != std::string_view::npos || first_end == std::string_view::npos ||
      first_end + 1 == input.size()) {
    return input_checker(input).run(hidden_edits);
  }
  std::string lines(input);
  std::replace(lines.begin(), lines.end(), '\r', '\n');
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == '\n') starts.push_back(i + 1);
  }
  std::vector<finding> found = input_checker(lines).run(nullptr);
  finding f(1, first_end + 1, severity::error, "the lines end in a carriage return alone",
            "relalg splits lines at line feeds only: it reads the whole file as line 1, the "
            "query, and loads no relation; the findings after this one are on the lines the fix "
            "makes");
  f.fix = "save the file with LF (or CRLF) line ends";
  // The last carriage return ends the last line as it is.
  std::string fixed(input.substr(0, input.size() - (input.ends_with('\r') ? 1 : 0)));
  std::replace(fixed.begin(), fixed.end(), '\r', '\n');
  f.edits.push_back({1, 0, fixed.size(), std::move(fixed)});
  f.kind = "line ends";
  // Their fixes are made once the lines are.
  for (finding& g : found) {
    g.column += g.line - 1 < starts.size() ? starts[g.line - 1] : 0;
    g.line = 1;
    g.edits.clear();
  }
  found.insert(found.begin(), std::move(f));
  return found;
}

}  // namespace relalg
