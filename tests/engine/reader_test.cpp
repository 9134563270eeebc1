#include "reader.h"

#include <gtest/gtest.h>

#include "catalogue.h"
#include "test_util.h"

namespace relalg {
namespace {

using test::load_catalogue;
using test::make_relation;
using test::printed;

TEST(LineReader, GivesEmptyLinesAfterTheEnd) {
  line_reader in("a\r\nb\n\r\nc");
  EXPECT_EQ(in.next(), "a");
  EXPECT_EQ(in.next(), "b");
  EXPECT_EQ(in.next(), "");  // a line holding only a carriage return is empty
  EXPECT_FALSE(in.eof());
  EXPECT_EQ(in.next(), "c");
  EXPECT_TRUE(in.eof());  // the last line had no line end
  EXPECT_EQ(in.next(), "");
  EXPECT_TRUE(in.eof());

  line_reader ended("x\n");
  EXPECT_EQ(ended.next(), "x");
  EXPECT_FALSE(ended.eof());
  EXPECT_EQ(ended.next(), "");
  EXPECT_TRUE(ended.eof());
}

// The reader fills the catalogue; every case starts and ends with it empty.
using Reader = test::CatalogueTest;

TEST_F(Reader, HeaderCuts) {
  struct {
    std::string_view header;
    std::string_view expected;  // the header as printed back
  } cases[] = {
      {"Staff(id int, name char(8))", "Staff(id int, name char(8))"},
      {"Staff(id int, name char(8), city char(10))", "Staff(id int, name char(8), city char(10))"},
      {"R(a int, b char)", "R(a int, b int)"},  // the tested text lacks the final r
      {"R(b char, c int)", "R(b char(0), c int)"},
      {"R(chart int)", "R(chart char(0))"},
      {"R(a, b int)", "R(a, int, b int)"},
      {"R(a int,b int)", "R(a int,  int)"},  // "b" goes as the separator's second character
      {"Staff", "Staff()"},
      {"R()", "R()"},
      {" R(a int)", " R(a int)"},
      {"R(a int, b char(x))", "R(a int, b char(0))"},
      {"R(a int, b char(99999999999))", "R(a int, b char(2147483647))"},
      {"R(a int,)", "R(a int)"},  // a list ending with a comma just ends there
      {"R(a int, b int,", "R(a int, b int)"},
      {"R", "R()"},
      {"(a int)", "(a int)"},
  };
  for (const auto& c : cases) {
    auto rel = make_relation(c.header);
    EXPECT_EQ(printed(*rel), std::string(c.expected) + "\n") << "header: " << c.header;
  }
}

// The one rule that makes an attribute's kind and length from its tested text, for the reader
// and the checker alike: "char" anywhere, in any word, makes text; the length is read after the
// first "char(" the way integers are read.
TEST(AttributeRule, KindAndLengthFromTheTestedText) {
  struct {
    std::string_view tested;
    bool is_char;
    int32_t len;
  } cases[] = {
      {"id int,", false, 0},
      {"name char(8),", true, 8},
      {"name varchar(12),", true, 12},
      {"chart int,", true, 0},  // in the name counts too
      {"b cha", false, 0},      // "char" at the list's end, its last character dropped
      {"b CHAR(5),", false, 0},
      {"b char,", true, 0},
      {"b char(x),", true, 0},
      {"b char( 7),", true, 7},
      {"b char(-3),", true, -3},
      {"b char(99999999999),", true, 2147483647},
      {"b char(3)char(4),", true, 3},
      {"b ch char(6),", true, 6},
  };
  for (const auto& c : cases) {
    const attrib a = attribute_of({"b", c.tested});
    EXPECT_EQ(a.name, "b") << "tested: " << c.tested;
    EXPECT_EQ(a.is_char, c.is_char) << "tested: " << c.tested;
    EXPECT_EQ(a.len, c.len) << "tested: " << c.tested;
  }
}

TEST_F(Reader, DataLineCuts) {
  struct {
    std::string_view header;
    std::string_view line;
    std::string_view expected;  // the record as printed
  } cases[] = {
      {"S(id int, name char(8), city char(10))", "1,'Ann','Oslo'", "1,'Ann','Oslo'"},
      {"S(id int, name char(8), city char(10))", "2,'Bob'", "2,'Bob','Bob'"},
      {"S(a int, b int)", "3", "3,3"},
      {"S(a int, b int)", "1,2,3,4", "1,2"},
      {"S(a int, b char(5))", "1, 'x'", "1,''x'"},
      {"S(a int)", "12abc", "12"},
      {"S(a int)", "abc", "0"},
      {"S(a int)", "-5", "-5"},
      {"S(a int)", " 7", "7"},
      {"S(b char(5))", "'", "''"},
      {"S(b char(5))", "'a,b'", "''"},  // cut at the comma: the field is 'a
      {"S(b char(5))", "'it's'", "'it's'"},
      {"S(a int, b char(5))", "1,", "1,''"},  // an empty character field gives the empty text
      {"S(a int, b char(5))", "2,A", "2,''"},
      {"S(b char(5), a int)", "'x'", "'x',0"},
  };
  for (const auto& c : cases) {
    auto rel = make_relation(c.header, {std::string(c.line)});
    const std::string out = printed(*rel);
    const std::string record = out.substr(out.find('\n') + 1);
    EXPECT_EQ(record, std::string(c.expected) + "\n") << "line: " << c.line;
  }
}

TEST_F(Reader, EmptyAttributeListGivesTheEmptyRecord) {
  EXPECT_EQ(printed(*make_relation("R()", {"1", "2"})), "R()\n\n");
  EXPECT_EQ(printed(*make_relation("R()")), "R()\n");
}

std::string catalogue_names(const catalogue& cat) {
  std::string names;
  for (const auto& rel : cat.relations)
    names += rel->rname + "[" + std::to_string(rel->recs.size()) + "]";
  return names;
}

TEST_F(Reader, BlocksAndTheirEnds) {
  struct {
    std::string blocks;
    std::string_view catalogue;
  } cases[] = {
      {"\nA(a int)\n1\n2\n\n\nB(b int)\n3", "A[2]B[1]"},
      {"A(a int)\n1\n\nB(b int)", "A[1]"},  // a header on the last line without a line end
      {"A(a int)\n1\n\nB(b int)\n", "A[1]B[0]"},
      {"A(a int)\r\n1\r\n\r\nB(b int)\r\n2\r\n", "A[1]B[1]"},
      {"A(a int)\n1\nA(x int)\n", "A[2]"},  // no empty line: the second header is a data line
      {"A(a int)\n1\n\nA(x int)\n2\n", "A[1]A[1]"},
      {std::string(54, '\n') + "A(a int)\n1\n", "A[1]"},
      {std::string(55, '\n') + "A(a int)\n1\n", ""},
      {"A(a int)\n1\n\n" + std::string(54, '\n') + "B(b int)\n", "A[1]B[0]"},
      {"A(a int)\n1\n\n" + std::string(55, '\n') + "B(b int)\n", "A[1]"},
      {"", ""},
      {"   \n", "   [0]"},  // a line of spaces is a header
  };
  for (const auto& c : cases) {
    load_catalogue(c.blocks);
    EXPECT_EQ(catalogue_names(cat), c.catalogue) << "input: " << c.blocks;
  }
}

}  // namespace
}  // namespace relalg
