#include "reader.h"

#include <gtest/gtest.h>

#include "catalogue.h"
#include "common.h"
#include "test_util.h"

namespace relalg {
namespace {

using test::load_catalogue;
using test::make_relation;
using test::printed;

TEST(ParseInt, ReadsLikeAtoiAndSaturates) {
  struct {
    std::string_view text;
    int32_t value;
  } cases[] = {
      {"12abc", 12},
      {"abc", 0},
      {"-5", -5},
      {" 7", 7},
      {"\t\n+8", 8},
      {"", 0},
      {"-", 0},
      {"- 3", 0},
      {"'3'", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"99999999999999999999999", 2147483647},
      {"007", 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_int(c.text), c.value) << "text: " << c.text;
}

// Views that point elsewhere, or nowhere, are answered too, never measured against the buffer.
TEST(OffsetWithin, PlacesOnlyViewsInsideTheText) {
  const std::string text = "1,'Ann',2";
  const std::string other = text;
  const std::string_view whole = std::string_view(text).substr(0, 7);
  constexpr size_t kNowhere = std::string_view::npos;
  struct {
    std::string_view part;
    size_t offset;
  } cases[] = {
      {whole, 0},
      {whole.substr(3, 3), 3},
      {whole.substr(7), 7},  // empty, at the end
      {std::string_view(other).substr(3, 3), kNowhere},
      {std::string_view(), kNowhere},
      {std::string_view(text).substr(5, 4), kNowhere},  // runs past the end
  };
  for (const auto& c : cases)
    EXPECT_EQ(offset_within(whole, c.part), c.offset) << "part: " << c.part;
}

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

std::string catalogue_names() {
  std::string names;
  for (const auto& rel : r)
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
    EXPECT_EQ(catalogue_names(), c.catalogue) << "input: " << c.blocks;
  }
}

}  // namespace
}  // namespace relalg

namespace relalg {
namespace {

// A large block is cut into parts read on two threads and merged: the catalogue must be the one
// that one part reads, whatever the split meets (records equal across the halves, equal keys
// with different later fields, CR LF line ends, a last line without a line end).
TEST_F(Reader, PartsReadWhatOneReads) {
  std::string blocks = "R(t char(20), n int)\n";
  for (int i = 0; i < 120000; ++i) {
    // Texts share their first eight bytes in runs, so keys tie; every record comes twice, far
    // apart, so that equal records fall into different halves.
    const int v = (i * 7919) % 60000;
    blocks += "'prefix__" + std::to_string(v % 97) + "'," + std::to_string(v / 97) +
              (i % 5 == 0 ? "\r\n" : "\n");
  }
  blocks += "\nS(a int)\n3\n1\n2";
  auto catalogue_with = [&](unsigned parts) {
    set_reader_parts(parts);
    load_catalogue(blocks);
    set_reader_parts(0);
    std::string out;
    for (const auto& rel : r)
      out += printed(*rel);
    return out;
  };
  const std::string one = catalogue_with(1);
  ASSERT_GT(blocks.size(), size_t{1} << 20);  // large enough to be split (1 MB)
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 60000 + 1 + 3 + 1);
  for (const unsigned parts : {2u, 3u, 7u})
    EXPECT_TRUE(catalogue_with(parts) == one) << parts << " parts read another catalogue";
}

}  // namespace
}  // namespace relalg
