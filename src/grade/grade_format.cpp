// The text and JSON forms of a class's grades.
#include "grade_format.h"

#include "finding.h"
#include "json.h"

namespace relalg {

namespace {

// Both numbers go through json_number, so the text form shows them just as the JSON forms do.
std::string points(double score, double max_score) {
  return json_number(score) + " of " + json_number(max_score) + " points";
}

// A question as an object of both JSON forms; results.json adds the key's visibility.
std::string json_question(const question_grade& q, const std::string* visibility) {
  // json_string has to supply the quotes around its values, since none are written here; the
  // scores stay bare numbers.
  std::string out = "{\"name\": " + json_string(q.name) + ", \"score\": " + json_number(q.score) +
                    ", \"max_score\": " + json_number(q.max_score) +
                    ", \"output\": " + json_string(q.output);
  // Null leaves the member out, which is how grades_json asks for its form.
  if (visibility != nullptr) out += ", \"visibility\": " + json_string(*visibility);
  return out + "}";
}

// The questions of a JSON form, each on a line of its own under `indent`.
std::string json_questions(const submission_grade& s, const std::string* visibility,
                           const char* indent) {
  std::string out;
  for (size_t k = 0; k < s.questions.size(); ++k) {
    // The line end stands before each question, so nothing trails the last one, and without
    // questions the result is empty and the caller's brackets close as [].
    out += k > 0 ? ",\n" : "\n";
    out += indent;
    out += json_question(s.questions[k], visibility);
  }
  return out;
}

}  // namespace

std::string grades_text(const submission_grade& s) {
  std::string out = s.name + ": " + points(s.score, s.max_score) + "\n";
  if (!s.unread.empty()) out += "  " + s.unread + "\n";
  for (const question_grade& q : s.questions) {
    out += "  " + q.name + ": " + points(q.score, q.max_score) + "\n";
    out += indented(q.output, "    ");
  }
  return out;
}

// Keeps no state between calls: the caller passes `first` as true for the first submission alone
// and finishes with grades_json_end. Submissions A and B give the head, A, a comma, B, then the
// closing "]}". No line end follows a submission, because the next call's comma comes directly
// after it.
std::string grades_json(const submission_grade& s, bool first) {
  std::string out = first ? "{\"submissions\": [\n  " : ",\n  ";
  out += "{\"submission\": " + json_string(s.name) + ", \"score\": " + json_number(s.score) +
         ", \"max_score\": " + json_number(s.max_score);
  if (!s.unread.empty()) out += ", \"error\": " + json_string(s.unread);
  out += ", \"questions\": [";
  out += json_questions(s, nullptr, "    ");
  return out + "]}";
}

std::string grades_json_end(bool none_written) {
  // With nothing written the head is still missing, so the whole object is written here; otherwise
  // only the list and object opened by the first grades_json call are closed.
  return none_written ? "{\"submissions\": []}\n" : "]}\n";
}

std::string results_json(const submission_grade& s, const std::string& visibility) {
  std::string out = "{\"score\": " + json_number(s.score) + ",\n";
  // The added line end gives this message the same shape as a question's feedback, whose lines all
  // end in one.
  if (!s.unread.empty()) out += " \"output\": " + json_string(s.unread + "\n") + ",\n";
  out += " \"tests\": [";
  out += json_questions(s, &visibility, "  ");
  return out + "]}\n";
}

std::string key_checked(const std::string& key_path, const grade_key& key) {
  // One question and two files read "1 question on 2 data files"; generated databases are not
  // counted.
  const size_t questions = key.questions.size(), files = key.data.size();
  return key_path + ": " + std::to_string(questions) +
         (questions == 1 ? " question" : " questions") + " on " + std::to_string(files) +
         (files == 1 ? " data file" : " data files") + ": no mistake found\n";
}

}  // namespace relalg
