// relalg-grade's output forms, byte for byte as teachers' scripts and the grading platform read
// them, and the key's data files read through the reader it is given.
#include "grade_format.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "grade.h"

namespace relalg {
namespace {

// Two questions: one right, one wrong with feedback of two lines and a quote in it.
submission_grade graded() {
  submission_grade s;
  s.name = "alice";
  s.questions = {{"q1", 2, 2, "same result as the reference on every database\n"},
                 {"q2", 0, 1.5, "differs from the reference on u.txt:\n  \"x\"\tonly here\n"}};
  s.score = 2;
  s.max_score = 3.5;
  return s;
}

submission_grade unread() {
  submission_grade s;
  s.name = "bob";
  s.unread = "the submission cannot be read: no such file or folder";
  s.max_score = 3.5;
  return s;
}

TEST(GradeFormat, TextForm) {
  EXPECT_EQ(grades_text(graded()),
            "alice: 2 of 3.5 points\n"
            "  q1: 2 of 2 points\n"
            "    same result as the reference on every database\n"
            "  q2: 0 of 1.5 points\n"
            "    differs from the reference on u.txt:\n"
            "      \"x\"\tonly here\n");
  EXPECT_EQ(grades_text(unread()),
            "bob: 0 of 3.5 points\n"
            "  the submission cannot be read: no such file or folder\n");
}

// The --json form is written a submission at a time as each is done: the pieces make one
// document, whichever submission comes first, and an empty class is an empty list.
TEST(GradeFormat, JsonFormInPieces) {
  const std::string alice =
      "{\"submission\": \"alice\", \"score\": 2, \"max_score\": 3.5, \"questions\": [\n"
      "    {\"name\": \"q1\", \"score\": 2, \"max_score\": 2, \"output\": \"same result as the "
      "reference on every database\\n\"},\n"
      "    {\"name\": \"q2\", \"score\": 0, \"max_score\": 1.5, \"output\": \"differs from the "
      "reference on u.txt:\\n  \\\"x\\\"\\tonly here\\n\"}]}";
  const std::string bob =
      "{\"submission\": \"bob\", \"score\": 0, \"max_score\": 3.5, \"error\": \"the submission "
      "cannot be read: no such file or folder\", \"questions\": []}";
  EXPECT_EQ(grades_json(graded(), true) + grades_json(unread(), false) + grades_json_end(false),
            "{\"submissions\": [\n  " + alice + ",\n  " + bob + "]}\n");
  EXPECT_EQ(grades_json(unread(), true) + grades_json_end(false),
            "{\"submissions\": [\n  " + bob + "]}\n");
  EXPECT_EQ(grades_json_end(true), "{\"submissions\": []}\n");
}

TEST(GradeFormat, ResultsJson) {
  EXPECT_EQ(results_json(graded(), "after_published"),
            "{\"score\": 2,\n"
            " \"tests\": [\n"
            "  {\"name\": \"q1\", \"score\": 2, \"max_score\": 2, \"output\": \"same result as "
            "the reference on every database\\n\", \"visibility\": \"after_published\"},\n"
            "  {\"name\": \"q2\", \"score\": 0, \"max_score\": 1.5, \"output\": \"differs from "
            "the reference on u.txt:\\n  \\\"x\\\"\\tonly here\\n\", \"visibility\": "
            "\"after_published\"}]}\n");
  EXPECT_EQ(results_json(unread(), "visible"),
            "{\"score\": 0,\n"
            " \"output\": \"the submission cannot be read: no such file or folder\\n\",\n"
            " \"tests\": []}\n");
}

// A student's file name reaches the JSON forms: whatever its bytes, the text stays JSON.
TEST(GradeFormat, HostileNamesStayJson) {
  submission_grade s = unread();
  s.name = "a\"b\\c\x01\xFF";
  const std::string want =
      ",\n  {\"submission\": \"a\\\"b\\\\c\\u0001\xEF\xBF\xBD\", \"score\": 0,";
  EXPECT_EQ(grades_json(s, false).substr(0, want.size()), want);
}

TEST(GradeFormat, KeyChecked) {
  grade_key key;
  key.data.resize(1);
  key.questions.resize(1);
  EXPECT_EQ(key_checked("key.txt", key), "key.txt: 1 question on 1 data file: no mistake found\n");
  key.data.resize(2);
  key.questions.resize(4);
  EXPECT_EQ(key_checked("k", key), "k: 4 questions on 2 data files: no mistake found\n");
}

constexpr const char* kData = "R\n\nR(a int)\n1\n2\n";

// The key's data files come through the reader: paths joined to the key's folder unless
// absolute, and a file it cannot read refused with the reader's reason and the key's line.
TEST(GradeKey, DataFilesComeThroughTheReader) {
  const std::map<std::string, std::string> files = {{"keys/x.txt", kData}, {"/abs/y.txt", kData}};
  std::vector<std::string> asked;
  const file_reader read = [&](const char* path, std::string& text, std::string& why) {
    asked.emplace_back(path);
    const auto f = files.find(path);
    if (f == files.end()) {
      why = std::string(path) == "keys/folder" ? "it is a folder" : "";
      return false;
    }
    text = f->second;
    return true;
  };
  grade_key key;
  std::string error;
  ASSERT_TRUE(
      read_key("data x.txt\nhidden /abs/y.txt\nq1 1 project(R, a)\n", "keys", read, key, error))
      << error;
  EXPECT_EQ(asked, (std::vector<std::string>{"keys/x.txt", "/abs/y.txt"}));
  ASSERT_EQ(key.data.size(), 2u);
  EXPECT_EQ(key.data[1].text, kData);
  EXPECT_TRUE(key.data[1].hidden);

  const struct {
    const char* key;
    const char* error;
  } cases[] = {
      {"data x.txt\ndata folder\nq1 1 project(R, a)\n",
       "2: cannot read keys/folder: it is a folder"},
      {"# no reason known\ndata gone.txt\n", "2: cannot read keys/gone.txt"},
  };
  for (const auto& c : cases) {
    grade_key k;
    std::string e;
    EXPECT_FALSE(read_key(c.key, "keys", read, k, e)) << c.key;
    EXPECT_EQ(e, c.error) << c.key;
  }
}

}  // namespace
}  // namespace relalg
