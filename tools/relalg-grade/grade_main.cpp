// The relalg-grade driver: arguments, the key, each submission's answers, the grades as text,
// JSON or a grading platform's results.json, the exit status.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "grade.h"
#include "platform.h"

namespace {

constexpr int kDone = 0;
constexpr int kCannotRun = 2;

constexpr std::string_view kUsage =
    "usage: relalg-grade KEY SUBMISSION... [--gradescope FILE] [--json]\n";

struct options {
  const char* key = nullptr;
  std::vector<std::string> submissions;
  const char* gradescope = nullptr;
  bool json = false;
};

bool parse_options(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--gradescope") {
      if (i + 1 >= argc || o.gradescope != nullptr) return false;
      o.gradescope = argv[++i];
    } else if (word == "--json") {
      o.json = true;
    } else if (word.size() > 1 && word.substr(0, 2) == "--") {
      return false;
    } else if (o.key == nullptr) {
      o.key = argv[i];
    } else {
      o.submissions.emplace_back(word);
    }
  }
  // The platform grades one submission at a time.
  return !o.submissions.empty() && (o.gradescope == nullptr || o.submissions.size() == 1);
}

struct submission_grade {
  std::string name;
  std::vector<relalg::question_grade> questions;
  double score = 0;
  double max_score = 0;
};

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The answer to `question` in a submission: NAME.txt in a folder, or the file itself when it
// is named so.
std::optional<std::string> answer_of(const std::string& submission, const std::string& question,
                                     std::string& answer_name) {
  const std::string file = question + ".txt";
  std::string path = submission;
  if (relalg::is_folder(submission.c_str())) {
    path = submission + "/" + file;
  } else if (base_name(submission) != file) {
    answer_name = file;
    return std::nullopt;
  }
  answer_name = file;
  std::string text;
  if (!relalg::read_file(path.c_str(), text)) return std::nullopt;
  return text;
}

std::string points(double score, double max_score) {
  return relalg::json_number(score) + " of " + relalg::json_number(max_score) + " points";
}

std::string text_form(const std::vector<submission_grade>& grades) {
  std::string out;
  for (const submission_grade& s : grades) {
    out += s.name + ": " + points(s.score, s.max_score) + "\n";
    for (const relalg::question_grade& q : s.questions) {
      out += "  " + q.name + ": " + points(q.score, q.max_score) + "\n";
      out += relalg::indented(q.output, "    ");
    }
  }
  return out;
}

std::string json_question(const relalg::question_grade& q, bool visibility) {
  std::string out = "{\"name\": " + relalg::json_string(q.name) +
                    ", \"score\": " + relalg::json_number(q.score) +
                    ", \"max_score\": " + relalg::json_number(q.max_score) +
                    ", \"output\": " + relalg::json_string(q.output);
  if (visibility) out += ", \"visibility\": \"visible\"";
  return out + "}";
}

std::string json_form(const std::vector<submission_grade>& grades) {
  std::string out = "{\"submissions\": [";
  for (size_t i = 0; i < grades.size(); ++i) {
    const submission_grade& s = grades[i];
    out += i > 0 ? ",\n  " : "\n  ";
    out += "{\"submission\": " + relalg::json_string(s.name) +
           ", \"score\": " + relalg::json_number(s.score) +
           ", \"max_score\": " + relalg::json_number(s.max_score) + ", \"questions\": [";
    for (size_t k = 0; k < s.questions.size(); ++k) {
      out += k > 0 ? ",\n    " : "\n    ";
      out += json_question(s.questions[k], false);
    }
    out += "]}";
  }
  return out + "]}\n";
}

// The platform's results.json: the total score and one test per question.
std::string results_json(const submission_grade& s) {
  std::string out = "{\"score\": " + relalg::json_number(s.score) + ",\n \"tests\": [";
  for (size_t k = 0; k < s.questions.size(); ++k) {
    out += k > 0 ? ",\n  " : "\n  ";
    out += json_question(s.questions[k], true);
  }
  return out + "]}\n";
}

int run(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "relalg-grade " RELALG_VERSION "\n";
    return kDone;
  }
  options o;
  if (!parse_options(argc, argv, o)) {
    std::cerr << kUsage;
    return kCannotRun;
  }
  std::string key_text;
  if (!relalg::read_file(o.key, key_text)) {
    std::cerr << "relalg-grade: cannot read " << o.key << "\n";
    return kCannotRun;
  }
  const std::string key_path = o.key;
  const size_t slash = key_path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : key_path.substr(0, slash);
  relalg::grade_key key;
  std::string error;
  if (!relalg::read_key(key_text, folder, key, error)) {
    // "KEY:LINE: what" for a line, "KEY: what" for the whole key.
    const bool at_line = error[0] >= '0' && error[0] <= '9';
    std::cerr << "relalg-grade: " << o.key << (at_line ? ":" : ": ") << error << "\n";
    return kCannotRun;
  }
  std::vector<submission_grade> grades;
  for (const std::string& submission : o.submissions) {
    if (!relalg::is_folder(submission.c_str())) {
      std::string probe;
      if (!relalg::read_file(submission.c_str(), probe)) {
        std::cerr << "relalg-grade: cannot read " << submission << "\n";
        return kCannotRun;
      }
    }
    submission_grade s;
    s.name = submission;
    for (const relalg::grade_key::question& q : key.questions) {
      std::string answer_name;
      const std::optional<std::string> answer = answer_of(submission, q.name, answer_name);
      s.questions.push_back(relalg::grade_answer(key, q, answer, answer_name));
      s.score += s.questions.back().score;
      s.max_score += q.points;
    }
    grades.push_back(std::move(s));
  }
  const std::string out = o.json ? json_form(grades) : text_form(grades);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) {
    std::cerr << "relalg-grade: cannot write the grades\n";
    return kCannotRun;
  }
  if (o.gradescope != nullptr && !relalg::replace_file(o.gradescope, results_json(grades[0]))) {
    std::cerr << "relalg-grade: cannot write " << o.gradescope << "\n";
    return kCannotRun;
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  relalg::binary_standard_streams();
  const int status = relalg::unless_out_of_memory([&] { return run(argc, argv); },
                                                  [] {
                                                    std::cerr << "relalg-grade: out of memory\n";
                                                    return kCannotRun;
                                                  });
  std::fflush(stderr);
  std::_Exit(status);
}
