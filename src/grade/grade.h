// relalg-grade: a teacher's key (data files, generated databases, one reference query per
// question with its points) and the grading of a submission's answers against it with
// relalg-compare's comparison, with feedback per question.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relalg {

// The time one question may take per submission, all data files and generated databases
// together: past it the answer gets no points and a line that says so.
inline constexpr double kQuestionSeconds = 10;

struct grade_key {
  struct data_file {
    std::string path;  // as the key names it
    std::string text;  // the whole relalg input file
    bool hidden = false;
  };
  struct question {
    std::string name;
    double points = 0;
    std::string query;
  };
  std::vector<data_file> data;
  size_t generated = 0;
  bool names = false;
  std::vector<question> questions;
};

// Reads a key: `#` comments and empty lines, `data FILE`, `hidden FILE`, `generated N`,
// `names`, and `NAME POINTS QUERY` per question. FILE paths other than absolute ones are relative
// to `folder` (empty: the working folder). On a mistake, false with `error` naming the line ("LINE:
// what").
bool read_key(std::string_view text, const std::string& folder, grade_key& key, std::string& error);

struct question_grade {
  std::string name;
  double score = 0;
  double max_score = 0;
  std::string output;  // the feedback, lines ending in a line end
};

// Grades one answer: `answer` is the text of the answer file (none when it is missing), named
// `answer_name` in the feedback. Full points when it agrees with the reference on every data
// file and generated database, else 0. Runs within kQuestionSeconds where the system can stop a
// run (not on Windows or WebAssembly).
question_grade grade_answer(const grade_key& key, const grade_key::question& q,
                            const std::optional<std::string>& answer, std::string_view answer_name);

// The text a JSON string holds for `text`, quotes included; a byte that is not UTF-8 becomes
// U+FFFD, so the JSON is always valid.
std::string json_string(std::string_view text);

// A number as JSON writes it: whole numbers without a point.
std::string json_number(double v);

}  // namespace relalg
