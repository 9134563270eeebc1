// Memory for relations: the arena every relation allocates from, and the chunks it takes them
// from.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <string_view>

#include "platform.h"

namespace relalg {

// The upstream of every relation's arena: operator new, with large chunks hinted to be backed
// by large pages (see large_page_hint).
std::pmr::memory_resource* chunk_resource();

// Memory handed out from chunks of chunk_resource() in order, and released only when the arena
// ends, all at once. Memory given back is kept by its size and handed out again for a request of
// the same size and alignment before new memory is touched (for a few sizes: the set nodes and
// record arrays one step erases become the next step's). Not for use from two threads at a time.
class arena final : public std::pmr::memory_resource {
 public:
  arena() = default;
  arena(const arena&) = delete;
  arena& operator=(const arena&) = delete;
  ~arena() override;

  // Makes sure the next `bytes` come from one chunk. A large chunk is faulted in on another
  // core where the machine has one, so that the system clears its pages while this thread is
  // already filling the first ones.
  void reserve(size_t bytes);

  // Takes the memory of `other` over: what it handed out stays where it is and is released
  // with this arena. `other` is empty afterwards.
  void adopt(arena& other);

  // Takes over the memory `other` was given back, to hand out again; the rest of `other`'s
  // memory stays `other`'s. REQUIRES: this arena adopts `other` before `other` ends.
  void take_given_back(arena& other);

 private:
  struct chunk_header {
    chunk_header* previous;
    size_t size;
  };
  // Memory given back in pieces of one size and alignment, each holding the next's address.
  struct given_back {
    size_t bytes = 0;
    size_t alignment = 0;
    void* first = nullptr;
    void* last = nullptr;
  };
  static constexpr size_t kSizesKept = 4;

  // The list that keeps pieces of this size: the one in use, or else an empty one made ready
  // for it; nullptr when every list keeps another size.
  given_back* kept_for(size_t bytes, size_t alignment);
  void note_given_back();
  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* p, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
  void new_chunk(size_t at_least);

  char* next_ = nullptr;
  char* end_ = nullptr;
  chunk_header* last_ = nullptr;
  size_t next_size_ = 4096;
  background_task prefault_;  // faults in the chunk reserved last
  given_back given_back_[kSizesKept];
  bool any_given_back_ = false;
};

// Where `part` starts inside `whole`, as an index into it, or npos when it lies elsewhere (an
// empty part at the very end counts as inside). Views into any two buffers may be asked about:
// the addresses are ordered with std::less, which orders unrelated pointers too, and subtracted
// only once they are known to point into one buffer.
size_t offset_within(std::string_view whole, std::string_view part);

}  // namespace relalg
