// The relalg-grade driver: arguments, the key, each submission's answers graded side by side,
// the grades written in the asked form as they are done, results.json, the exit status.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "grade.h"
#include "grade_format.h"
#include "platform_files.h"
#include "platform_process.h"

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

const relalg::driver kDriver("relalg-grade");

using relalg::submission_grade;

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
    } else if (relalg::is_option(word)) {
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

  // Grades every answer, as many at once as there are cores, each in a process of its own
  // started from this thread alone.
  void grade() {
    print_ready();
    relalg::run_pool(
        jobs_.size(), relalg::hardware_threads(), relalg::answer_limits(key_),
        [this](size_t j) {
          const job& a = jobs_[j];
          return relalg::grade_reply(key_, key_.questions[a.question], a.answer);
        },
        [this](size_t j, relalg::job_end end, std::string reply) {
          const job& a = jobs_[j];
          const relalg::grade_key::question& q = key_.questions[a.question];
          grades_[a.submission].questions[a.question] = relalg::grade_of_reply(key_, q, end, reply);
          --left_[a.submission];
          print_ready();
        });
    if (o_.json) write(relalg::grades_json_end(printed_ == 0));
  }

  const std::vector<submission_grade>& grades() const { return grades_; }
  bool write_failed() const { return write_failed_; }

 private:
  struct job {
    size_t submission;
    size_t question;
    relalg::answer_file answer;
  };

  void print_ready() {
    while (printed_ < grades_.size() && left_[printed_] == 0) {
      submission_grade& s = grades_[printed_];
      for (const relalg::question_grade& q : s.questions)
        s.score += q.score;
      write(o_.json ? relalg::grades_json(s, printed_ == 0) : relalg::grades_text(s));
      ++printed_;
    }
  }

  // After a failed write nothing more is written: its one line has said why.
  void write(const std::string& text) {
    if (!write_failed_ && !kDriver.put(text, "the grades")) write_failed_ = true;
  }

  const relalg::grade_key& key_;
  const options& o_;
  std::vector<submission_grade> grades_;
  std::vector<size_t> left_;  // answers of each submission not graded yet
  std::vector<job> jobs_;
  size_t printed_ = 0;
  bool write_failed_ = false;
};

int run(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    return kDriver.version(kDone, kCannotRun);
  }
  options o;
  if (!parse_options(argc, argv, o)) {
    std::cerr << kUsage;
    return kCannotRun;
  }
  std::string key_text;
  if (!kDriver.read(o.key, key_text)) return kCannotRun;
  const std::string key_path = o.key;
  const size_t slash = key_path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : key_path.substr(0, slash);
  relalg::grade_key key;
  std::string error;
  // The key's data files are read as the key itself is, with the system's reason.
  const relalg::file_reader read = [](const char* path, std::string& text, std::string& why) {
    errno = 0;
    if (relalg::read_file(path, text)) return true;
    why = relalg::file_error_reason(path, errno);
    return false;
  };
  if (!relalg::read_key(key_text, folder, read, key, error)) {
    // "KEY:LINE: what" for a line, "KEY: what" for the whole key.
    const bool at_line = error[0] >= '0' && error[0] <= '9';
    kDriver.say(std::string(o.key) + (at_line ? ":" : ": ") + error);
    return kCannotRun;
  }
  if (o.check) {
    return kDriver.put(relalg::key_checked(o.key, key), "the check") ? kDone : kCannotRun;
  }
  class_grades grades(key, o);
  grades.grade();
  int status = kDone;
  for (const submission_grade& s : grades.grades()) {
    if (s.unread.empty()) continue;
    kDriver.say(s.name + ": " + s.unread);
    status = kSomeUnread;
  }
  if (grades.write_failed()) return kCannotRun;
  // Whole or not at all: never written in place, where a full disk would leave it cut.
  int err = 0;
  if (o.gradescope != nullptr &&
      !relalg::replace_file(o.gradescope, relalg::results_json(grades.grades()[0], key.visibility),
                            &err, true)) {
    kDriver.cannot("write", o.gradescope, err);
    return kCannotRun;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = relalg::driver_main(kDriver, kCannotRun, [&] { return run(argc, argv); });
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
