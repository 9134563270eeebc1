#include "loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "catalogue.h"
#include "test_util.h"

namespace relalg {
namespace {

using test::load_catalogue;
using test::printed;

// The loader fills the catalogue; every case starts and ends with it empty.
using Loader = test::CatalogueTest;

// A large block is cut into parts read on threads of their own and merged, and built while the
// next block is read: the catalogue must be the one that one part reads, whatever the split
// meets (records equal within and across the parts, equal keys with different later fields, CR
// LF line ends, a last line without a line end), and whether or not the text is given back as
// it is read. Two large blocks follow one another, then a small one.
TEST_F(Loader, PartsReadWhatOneReads) {
  std::string lines;
  for (int i = 0; i < 120000; ++i) {
    // Texts share their first eight bytes in runs, so keys tie; every record comes twice, far
    // apart, so that equal records fall into different parts.
    const int v = (i * 7919) % 60000;
    lines += "'prefix__" + std::to_string(v % 97) + "'," + std::to_string(v / 97) +
             (i % 5 == 0 ? "\r\n" : "\n");
  }
  std::string blocks =
      "R(t char(20), n int)\n" + lines + "\nT(t char(20), n int)\n" + lines + "\nS(a int)\n3\n1\n2";
  auto catalogue_with = [&](unsigned parts, consumed_text text = consumed_text::keep) {
    catalogue cat;
    std::string own = blocks;  // released pages read as zeros afterwards
    line_reader in(own);
    read_relations(in, cat, parts, text);
    std::string out;
    for (const auto& rel : cat.relations)
      out += printed(*rel);
    return out;
  };
  const std::string one = catalogue_with(1);
  ASSERT_GT(blocks.size(), size_t{1} << 20);  // large enough to be split (1 MB)
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 2 * (60000 + 1) + 3 + 1);
  for (const unsigned parts : {2u, 3u, 7u})
    EXPECT_TRUE(catalogue_with(parts) == one) << parts << " parts read another catalogue";
  // Giving the text back as it is read changes nothing in what is built from it.
  for (const unsigned parts : {1u, 3u})
    EXPECT_TRUE(catalogue_with(parts, consumed_text::release) == one) << parts << " parts";
}

// Many blocks in one input: what the loader holds for one block must not grow with the blocks
// read before it (a store that doubled its chunks from block to block asked for terabytes by
// the fortieth).
TEST_F(Loader, ManyBlocksEachAsSmallAsItIs) {
  std::string blocks;
  for (int i = 0; i < 100; ++i)
    blocks += "R" + std::to_string(i) + "(a int, b char(4))\n" + std::to_string(i) + ",'x'\n\n";
  catalogue cat;
  line_reader in(blocks);
  read_relations(in, cat);
  ASSERT_EQ(cat.relations.size(), 100u);
  EXPECT_EQ(printed(*cat.relations[99]), "R99(a int, b char(4))\n99,'x'\n");
}

}  // namespace
}  // namespace relalg
