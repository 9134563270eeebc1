// Deep and wide inputs end normally, with the report complete.
#include <gtest/gtest.h>

#include <string>

#include "catalogue.h"
#include "run.h"
#include "test_util.h"

namespace relalg {
namespace {

struct outcome {
  std::string report;
  std::string messages;
};

// Takes a whole input text, query line first and relations after a blank line. Diagnostics are
// captured per call, so messages of one run never mix with another's.
outcome run(const std::string& input) {
  outcome o;
  test::captured_diagnostics diags;
  run_report(input, o.report, diags);
  o.messages = diags.text();
  return o;
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The size test must come first: for a shorter s the unsigned subtraction would wrap and compare
  // would throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(LargeInput, QueryLineOfOneMegabyte) {
  std::string query = "project(R";
  while (query.size() < (1 << 20))
    query += ",a";
  const outcome o = run(query + ")\n\nR(a int, b int)\n1,2\n3,4\n");
  // "project(R" is 9 characters and each ",a" adds 2, so this is the number of projected columns:
  // 1048577 characters give 524284.
  const size_t width = (query.size() - 9) / 2;
  std::string header = "projection of R(a int";
  for (size_t i = 1; i < width; ++i)
    header += ", a int";
  EXPECT_NE(o.report.find(header + ")\n1,1,"), std::string::npos);
  EXPECT_EQ(o.messages, "");

  const std::string name(1 << 20, 'N');
  const outcome missing = run(name + "\n");
  EXPECT_EQ(missing.messages, "relation named >>" + name + "<< not found\n");
}

TEST(LargeInput, HundredThousandRecordsOfFiftyAttributes) {
  std::string input = "select(R,LT(a0,50000))\n\nR(a0 int";
  for (int i = 1; i < 50; ++i)
    input += ", a" + std::to_string(i) + (i % 2 ? " char(4)" : " int");
  input += ")\n";
  for (int rec = 0; rec < 100000; ++rec) {
    input += std::to_string(rec);
    for (int i = 1; i < 50; ++i)
      input += i % 2 ? ",'v'" : "," + std::to_string(i);
    input += '\n';
  }
  // LT keeps a0 from 0 to 49999 and records print in ascending order, so finding 49999 last shows
  // the report was not cut short.
  const outcome o = run(input);
  EXPECT_TRUE(ends_with(o.report,
                        "\n49999,'v',2,'v',4,'v',6,'v',8,'v',10,'v',12,'v',14,'v',16,'v',"
                        "18,'v',20,'v',22,'v',24,'v',26,'v',28,'v',30,'v',32,'v',34,'v',"
                        "36,'v',38,'v',40,'v',42,'v',44,'v',46,'v',48,'v'\n\n"));
  EXPECT_EQ(o.messages, "");
}

TEST(LargeInput, TextValueOfOneMegabyte) {
  const std::string big(1 << 20, 'x');
  // The text far exceeds the declared char(1), yet must come back whole. Only it passes GT(s,'a'),
  // so the product has two records, 'a' sorting before the x's.
  const outcome o = run("product(select(R,GT(s,'a')),R)\n\nR(s char(1))\n'" + big + "'\n'a'\n");
  EXPECT_TRUE(ends_with(
      o.report, "(s char(1), s char(1))\n'" + big + "','a'\n'" + big + "','" + big + "'\n\n"));
}

}  // namespace
}  // namespace relalg
