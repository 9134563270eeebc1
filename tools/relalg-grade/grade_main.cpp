// The relalg-grade driver: arguments, the key, each submission's answers, the grades as text,
// JSON or a grading platform's results.json, the exit status.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "grade.h"
#include "platform.h"

namespace {

constexpr int kDone = 0;
constexpr int kSomeUnread = 1;
constexpr int kCannotRun = 2;

constexpr std::string_view kUsage =
    "usage: relalg-grade KEY SUBMISSION... [--gradescope FILE] [--json]\n"
    "       relalg-grade --check KEY\n";

struct options {
  const char* key = nullptr;
  std::vector<std::string> submissions;
  const char* gradescope = nullptr;
  bool json = false;
  bool check = false;
};

bool parse_options(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--gradescope") {
      if (i + 1 >= argc || o.gradescope != nullptr) return false;
      o.gradescope = argv[++i];
    } else if (word == "--json") {
      o.json = true;
    } else if (word == "--check") {
      o.check = true;
    } else if (word.size() > 1 && word.substr(0, 2) == "--") {
      return false;
    } else if (o.key == nullptr) {
      o.key = argv[i];
    } else {
      o.submissions.emplace_back(word);
    }
  }
  if (o.check)
    return o.key != nullptr && o.submissions.empty() && o.gradescope == nullptr && !o.json;
  // The platform grades one submission at a time.
  return !o.submissions.empty() && (o.gradescope == nullptr || o.submissions.size() == 1);
}

struct submission_grade {
  std::string name;
  std::string unread;  // why the submission cannot be read; empty when it could
  std::vector<relalg::question_grade> questions;
  double score = 0;
  double max_score = 0;
};

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a submission answers `question`: NAME.txt in a folder, or the file itself when it is
// named so.
relalg::answer_file answer_of(const std::string& submission, bool folder,
                              const std::string& question) {
  relalg::answer_file a;
  a.name = question + ".txt";
  if (folder) {
    a.path = submission + "/" + a.name;
    a.folder = submission;
  } else if (base_name(submission) == a.name) {
    a.path = submission;
  }
  return a;
}

// Why a submission that is not a folder cannot be read at all; empty when it can be looked at.
std::string unread_submission(const std::string& path) {
  std::string text;
  int err = 0;
  switch (relalg::read_plain_file(path.c_str(), relalg::kMaxAnswerBytes, text, err)) {
    case relalg::plain_file::missing:
      return "the submission cannot be read: no such file or folder";
    case relalg::plain_file::unreadable:
      return "the submission cannot be read: " + relalg::error_text(err);
    default:
      return {};
  }
}

std::string points(double score, double max_score) {
  return relalg::json_number(score) + " of " + relalg::json_number(max_score) + " points";
}

std::string text_form(const submission_grade& s) {
  std::string out = s.name + ": " + points(s.score, s.max_score) + "\n";
  if (!s.unread.empty()) out += "  " + s.unread + "\n";
  for (const relalg::question_grade& q : s.questions) {
    out += "  " + q.name + ": " + points(q.score, q.max_score) + "\n";
    out += relalg::indented(q.output, "    ");
  }
  return out;
}

std::string json_question(const relalg::question_grade& q, const std::string* visibility) {
  std::string out = "{\"name\": " + relalg::json_string(q.name) +
                    ", \"score\": " + relalg::json_number(q.score) +
                    ", \"max_score\": " + relalg::json_number(q.max_score) +
                    ", \"output\": " + relalg::json_string(q.output);
  if (visibility != nullptr) out += ", \"visibility\": " + relalg::json_string(*visibility);
  return out + "}";
}

// One submission in the --json form, with what stands before it: the form's head before the
// first, a comma before any other.
std::string json_form(const submission_grade& s, bool first) {
  std::string out = first ? "{\"submissions\": [\n  " : ",\n  ";
  out += "{\"submission\": " + relalg::json_string(s.name) +
         ", \"score\": " + relalg::json_number(s.score) +
         ", \"max_score\": " + relalg::json_number(s.max_score);
  if (!s.unread.empty()) out += ", \"error\": " + relalg::json_string(s.unread);
  out += ", \"questions\": [";
  for (size_t k = 0; k < s.questions.size(); ++k) {
    out += k > 0 ? ",\n    " : "\n    ";
    out += json_question(s.questions[k], nullptr);
  }
  return out + "]}";
}

// The platform's results.json: the total score and one test per question.
std::string results_json(const submission_grade& s, const std::string& visibility) {
  std::string out = "{\"score\": " + relalg::json_number(s.score) + ",\n";
  if (!s.unread.empty()) out += " \"output\": " + relalg::json_string(s.unread + "\n") + ",\n";
  out += " \"tests\": [";
  for (size_t k = 0; k < s.questions.size(); ++k) {
    out += k > 0 ? ",\n  " : "\n  ";
    out += json_question(s.questions[k], &visibility);
  }
  return out + "]}\n";
}

// The grades of a class, printed in the order of the submissions as soon as each one and every
// one before it is done, while the answers are graded side by side.
class class_grades {
 public:
  class_grades(const relalg::grade_key& key, const options& o) : key_(key), o_(o) {
    for (const std::string& submission : o.submissions) {
      submission_grade s;
      s.name = submission;
      const bool folder = relalg::is_folder(submission.c_str());
      if (!folder) s.unread = unread_submission(submission);
      s.questions.resize(key.questions.size());
      for (size_t k = 0; k < key.questions.size(); ++k) {
        const relalg::grade_key::question& q = key.questions[k];
        s.max_score += q.points;
        s.questions[k].name = q.name;
        s.questions[k].max_score = q.points;
        if (s.unread.empty())
          jobs_.push_back({grades_.size(), k, answer_of(submission, folder, q.name)});
      }
      // Nothing of it is graded: its one line says why.
      if (!s.unread.empty()) s.questions.clear();
      left_.push_back(s.unread.empty() ? key.questions.size() : 0);
      grades_.push_back(std::move(s));
    }
  }

  // Grades every answer on as many threads as there are cores, each in a process of its own.
  void grade() {
    print_ready();
    const size_t cores =
        relalg::isolated_jobs_may_run_side_by_side() ? relalg::hardware_threads() : 1;
    const size_t threads = std::min<size_t>(cores, jobs_.size());
    relalg::run_in_parallel(threads, [this](size_t) {
      for (;;) {
        const size_t j = next_.fetch_add(1);
        if (j >= jobs_.size()) return;
        const job& a = jobs_[j];
        relalg::question_grade g = relalg::grade_answer(key_, key_.questions[a.question], a.answer);
        const std::lock_guard<std::mutex> lock(mutex_);
        grades_[a.submission].questions[a.question] = std::move(g);
        --left_[a.submission];
        print_ready();
      }
    });
    if (o_.json) write(printed_ == 0 ? "{\"submissions\": [" : std::string());
    if (o_.json) write("]}\n");
  }

  const std::vector<submission_grade>& grades() const { return grades_; }
  bool write_failed() const { return write_failed_; }

 private:
  struct job {
    size_t submission;
    size_t question;
    relalg::answer_file answer;
  };

  // REQUIRES: mutex_ held, or no thread grading yet.
  void print_ready() {
    while (printed_ < grades_.size() && left_[printed_] == 0) {
      submission_grade& s = grades_[printed_];
      for (const relalg::question_grade& q : s.questions)
        s.score += q.score;
      write(o_.json ? json_form(s, printed_ == 0) : text_form(s));
      ++printed_;
    }
  }

  void write(const std::string& text) {
    if (text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      write_failed_ = true;
    }
  }

  const relalg::grade_key& key_;
  const options& o_;
  std::vector<submission_grade> grades_;
  std::vector<size_t> left_;  // answers of each submission not graded yet
  std::vector<job> jobs_;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  size_t printed_ = 0;
  bool write_failed_ = false;
};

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
  if (o.check) {
    const size_t questions = key.questions.size(), files = key.data.size();
    const std::string line = std::string(o.key) + ": " + std::to_string(questions) +
                             (questions == 1 ? " question" : " questions") + " on " +
                             std::to_string(files) + (files == 1 ? " data file" : " data files") +
                             ": no mistake found\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return std::fflush(stdout) == 0 ? kDone : kCannotRun;
  }
  class_grades grades(key, o);
  grades.grade();
  int status = kDone;
  for (const submission_grade& s : grades.grades()) {
    if (s.unread.empty()) continue;
    std::cerr << "relalg-grade: " << s.name << ": " << s.unread << "\n";
    status = kSomeUnread;
  }
  if (grades.write_failed()) {
    std::cerr << "relalg-grade: cannot write the grades\n";
    return kCannotRun;
  }
  // Whole or not at all: never written in place, where a full disk would leave it cut.
  int err = 0;
  if (o.gradescope != nullptr &&
      !relalg::replace_file(o.gradescope, results_json(grades.grades()[0], key.visibility), &err,
                            true)) {
    std::cerr << "relalg-grade: cannot write " << o.gradescope << ": " << relalg::error_text(err)
              << "\n";
    return kCannotRun;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  relalg::binary_standard_streams();
  const int status = relalg::unless_out_of_memory([&] { return run(argc, argv); },
                                                  [] {
                                                    std::cerr << "relalg-grade: out of memory\n";
                                                    return kCannotRun;
                                                  });
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
