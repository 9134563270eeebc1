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
// ends, all at once. Not for use from two threads at a time.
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

 private:
  struct chunk_header {
    chunk_header* previous;
    size_t size;
  };

  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void*, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
  void new_chunk(size_t at_least);

  char* next_ = nullptr;
  char* end_ = nullptr;
  chunk_header* last_ = nullptr;
  size_t next_size_ = 4096;
  background_task prefault_;  // faults in the chunk reserved last
};

// Where `part` starts inside `whole`, as an index into it, or npos when it lies elsewhere (an
// empty part at the very end counts as inside). Views into any two buffers may be asked about:
// the addresses are ordered with std::less, which orders unrelated pointers too, and subtracted
// only once they are known to point into one buffer.
size_t offset_within(std::string_view whole, std::string_view part);

}  // namespace relalg
