// relalg-grade's output forms: a class's grades as text, as one JSON object written a submission
// at a time, and as a grading platform's results.json; the line that --check writes.
#pragma once

#include <string>
#include <vector>

#include "grade.h"

namespace relalg {

// The grades of one submission.
struct submission_grade {
  std::string name;                       // as the command line names it
  std::string unread;                     // why the submission cannot be read; empty when it could
  std::vector<question_grade> questions;  // none when it cannot be read
  double score = 0;
  double max_score = 0;
};

// The text form: "NAME: S of M points", the line that says why it cannot be read, then each
// question's points with its feedback indented below.
std::string grades_text(const submission_grade& s);

// One submission in the --json form, with what stands before it: the form's head before the
// first, a comma before any other.
std::string grades_json(const submission_grade& s, bool first);

// What ends the --json form: its head too where no submission was written.
std::string grades_json_end(bool none_written);

// The platform's results.json: the total score, why the submission cannot be read, and one test
// per question with the key's `visibility`.
std::string results_json(const submission_grade& s, const std::string& visibility);

// What --check writes on a key without a mistake, named as `key_path`.
std::string key_checked(const std::string& key_path, const grade_key& key);

}  // namespace relalg
