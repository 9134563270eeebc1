#include "memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace relalg {
namespace {

// Allocations of every size and alignment, before and after a reservation (a large one is
// faulted in on another thread while it is written): each is aligned and none overlaps another.
TEST(Arena, HandsOutAlignedMemoryThatNeverOverlaps) {
  arena a;
  struct block {
    unsigned char* p;
    size_t n;
  };
  std::vector<block> blocks;
  auto take = [&](size_t n, size_t align) {
    auto* p = static_cast<unsigned char*>(a.allocate(n, align));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
    std::fill(p, p + n, static_cast<unsigned char>(blocks.size()));
    blocks.push_back({p, n});
  };
  for (size_t i = 0; i < 200; ++i)
    take(1 + i * 37 % 300, size_t{1} << (i % 5));
  take(size_t{1} << 20, 16);  // larger than any chunk so far
  const size_t big = size_t{6} << 20;
  a.reserve(big);
  auto* first = static_cast<unsigned char*>(a.allocate(8, 8));
  for (size_t i = 0; i < 1000; ++i)
    take(4096, 8);
  // A reservation is one piece: what it covers follows the first allocation in it.
  EXPECT_EQ(blocks.back().p + blocks.back().n - first, std::ptrdiff_t{8 + 1000 * 4096});
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto fill = static_cast<unsigned char>(i);
    EXPECT_TRUE(std::all_of(blocks[i].p, blocks[i].p + blocks[i].n,
                            [fill](unsigned char c) { return c == fill; }))
        << "block " << i;
  }
}

}  // namespace
}  // namespace relalg
