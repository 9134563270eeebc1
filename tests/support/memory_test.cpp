#include "memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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

// An odd reservation leaves a chunk whose end is not aligned. An aligned allocation that does
// not fit in what is left must come from a new chunk, not from just past the end.
TEST(Arena, AlignedAllocationNearAnUnalignedEndTakesANewChunk) {
  constexpr size_t kOdd = 5001;
  size_t room = 1;  // the bytes of the reserved chunk, counted one allocation at a time
  {
    arena a;
    a.reserve(kOdd);
    auto* last = static_cast<char*>(a.allocate(1, 1));
    for (auto* p = static_cast<char*>(a.allocate(1, 1)); p == last + 1;
         p = static_cast<char*>(a.allocate(1, 1))) {
      last = p;
      ++room;
    }
  }
  ASSERT_GE(room, kOdd);
  arena a;
  a.reserve(kOdd);
  auto* first = static_cast<char*>(a.allocate(room - 1, 1));  // one byte left
  std::fill(first, first + room - 1, 'a');
  auto* p = static_cast<char*>(a.allocate(8, 16));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  const std::less<const char*> before;
  EXPECT_TRUE(before(p + 8, first) || !before(p, first + room + 16)) << "past the chunk's end";
  std::fill(p, p + 8, 'b');
  EXPECT_EQ(first[room - 2], 'a');
}

// Memory given back is handed out again for the same size and alignment only, as many times as
// it was given back, and moves with take_given_back to the arena that will outlive it; sizes
// past the few kept are simply left where they are.
TEST(Arena, HandsGivenBackMemoryOutAgainBySize) {
  arena a;
  void* node = a.allocate(64, 8);
  void* array = a.allocate(24, 8);
  a.deallocate(node, 64, 8);
  a.deallocate(array, 24, 8);
  EXPECT_NE(a.allocate(64, 16), node);  // another alignment
  EXPECT_NE(a.allocate(32, 8), array);  // another size
  EXPECT_EQ(a.allocate(24, 8), array);
  EXPECT_EQ(a.allocate(64, 8), node);
  EXPECT_NE(a.allocate(64, 8), node);  // given back once, handed out once

  std::vector<void*> sizes;
  for (size_t n = 16; n <= 256; n += 16) {
    sizes.push_back(a.allocate(n, 8));
    a.deallocate(sizes.back(), n, 8);
  }
  arena keeper;
  void* theirs = a.allocate(64, 8);
  a.deallocate(theirs, 64, 8);
  keeper.take_given_back(a);
  EXPECT_EQ(keeper.allocate(64, 8), theirs);
  EXPECT_NE(a.allocate(64, 8), theirs);
  keeper.adopt(a);
}

}  // namespace
}  // namespace relalg
