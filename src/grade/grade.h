// relalg-grade: a teacher's key (data files, generated databases, one reference query per
// question with its points) and the grading of a submission's answers against it with
// relalg-compare's comparison, with feedback per question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compare_hint.h"
#include "platform_process.h"

namespace relalg {

// The time one question may take per submission, all data files and generated databases
// together, reading and parsing the answer included: past it the answer gets no points and a
// line that says so. The key's `time SECONDS` changes it.
inline constexpr double kQuestionSeconds = 10;
// The memory one answer's grading may take (its address space); the key's `memory MEGABYTES`
// changes it.
inline constexpr uint64_t kAnswerMegabytes = 1024;
// The largest answer file read: a query and some test data below it, with room to spare.
inline constexpr size_t kMaxAnswerBytes = size_t{1} << 20;

struct grade_key {
  struct data_file {
    std::string path;  // as the key names it
    std::string text;  // the whole relalg input file
    bool hidden = false;
    size_t line = 0;  // of the key
  };
  struct question {
    std::string name;
    double points = 0;
    std::string query;
    size_t line = 0;  // of the key
  };
  std::vector<data_file> data;
  size_t generated = 0;
  bool names = false;
  std::vector<question> questions;
  double seconds = kQuestionSeconds;
  uint64_t memory_megabytes = kAnswerMegabytes;
  std::string visibility = "visible";  // of each question's test in results.json
  // How much of relalg-compare's hint a wrong answer's feedback shows (`hints LEVEL`).
  hint_level hints = hint_level::none;
  // What generated databases and relalg-check's feedback are built from: the first visible
  // data file, or where every one is hidden the first one's headers alone, so that no hidden
  // value reaches feedback.
  std::string shown_data;
};

// Reads the file at `path` whole into `text`; false, with why in a few words in `why` ("" when
// that is not known), when it cannot.
using file_reader = std::function<bool(const char* path, std::string& text, std::string& why)>;

// Reads a key: `#` comments and empty lines, `data FILE`, `hidden FILE`, `generated N`,
// `names`, `time SECONDS`, `memory MEGABYTES`, `visibility WORD`, `hints none|where|what|fix`,
// and `NAME POINTS QUERY` per
// question. FILE paths other than absolute ones are relative to `folder` (empty: the working
// folder); each is read through `read` ("LINE: cannot read FILE: why"). Refuses a key that would
// grade wrongly: points that are not a decimal number, a name with a byte-order mark, a control
// byte or a folder in it, a reference query on which relalg writes a message on any data file, a
// data file with a mistake in its relation blocks (as relalg-check finds it). On a mistake, false
// with `error` naming the line ("LINE: what").
bool read_key(std::string_view text, const std::string& folder, const file_reader& read,
              grade_key& key, std::string& error);

struct question_grade {
  std::string name;
  double score = 0;
  double max_score = 0;
  std::string output;  // the feedback, lines ending in a line end
};

// Where a submission's answer to a question is.
struct answer_file {
  std::string path;    // the file to read; empty: the submission holds no such file
  std::string name;    // as feedback names it ("q1.txt")
  std::string folder;  // where a file of a near name may stand; empty: nowhere
};

// Grades one answer. Full points when it agrees with the reference on every data file and
// generated database, else 0. The answer is read (only if it is a regular file of at most
// kMaxAnswerBytes, no link followed) and graded in a process of its own under the key's time
// and memory limits, where the system allows (not on Windows): an answer that dies or is
// stopped costs only itself. Many answers at once: grade_reply in run_pool under answer_limits,
// then grade_of_reply.
question_grade grade_answer(const grade_key& key, const grade_key::question& q,
                            const answer_file& answer);

// The limits one answer is graded under: the key's time and memory.
job_limits answer_limits(const grade_key& key);

// The whole grading of one answer, from reading its file: "1" or "0", a line end, then the
// feedback. Meant to run in a child under answer_limits: it may run out of memory or time.
std::string grade_reply(const grade_key& key, const grade_key::question& q,
                        const answer_file& answer);

// The grade of an answer from how its child ended and what grade_reply replied there.
question_grade grade_of_reply(const grade_key& key, const grade_key::question& q, job_end end,
                              const std::string& reply);

}  // namespace relalg
