// Small helpers every subsystem shares: reading a number out of text, and writing a diagnostic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#if !defined(__wasi__)
#include <thread>
#endif

namespace relalg {

// Reads a number the way atoi does: leading white space, an optional sign, then digits up to the
// first other character; no digits give 0. Beyond the 32-bit range it saturates at the limit.
int32_t parse_int(std::string_view text);

// Where `part` starts inside `whole`, as an index into it, or npos when it lies elsewhere (an
// empty part at the very end counts as inside). Views into any two buffers may be asked about:
// the addresses are ordered with std::less, which orders unrelated pointers too, and subtracted
// only once they are known to point into one buffer.
size_t offset_within(std::string_view whole, std::string_view part);

// True for an integer written plainly: an optional sign, then one or more digits, nothing else.
bool is_plain_number(std::string_view text);

// True for a plain number (see is_plain_number) that parse_int saturates.
bool beyond_32_bits(std::string_view plain_number);

// Appends the whole file at `path` to `text`. False when it cannot be opened or read to its end
// (a folder, for one).
bool read_file(const char* path, std::string& text);

// Asks the system to back [p, p + n) with large pages where it can, so that the first touch of a
// big buffer costs a few page faults instead of one per 4 KB. A hint only: without such pages,
// nothing changes. Call it before the memory is first written.
void large_page_hint(void* p, size_t n);

// A hint to fetch memory ahead of its use; nothing where the compiler has no such builtin.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// The upstream of every relation's arena: operator new, with large chunks hinted as above.
std::pmr::memory_resource* chunk_resource();

#if !defined(__wasi__)
// Has the system back [p, p + n) with memory on another thread, where the machine has a second
// core and the memory is large enough to be worth it; the caller may use the memory meanwhile.
// Joining the thread (or dropping it) waits for the work to end. An empty thread where there is
// nothing to do.
std::jthread prefault_in_background(void* p, size_t n);
#endif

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
  void wait_for_prefault();

  char* next_ = nullptr;
  char* end_ = nullptr;
  chunk_header* last_ = nullptr;
  size_t next_size_ = 4096;
#if !defined(__wasi__)
  std::jthread prefault_;
#endif
};

// Counts one level of a recursive walk over input text for as long as it lives.
class nesting {
 public:
  explicit nesting(int& depth) : depth_(depth) { ++depth_; }
  ~nesting() { --depth_; }
  nesting(const nesting&) = delete;
  nesting& operator=(const nesting&) = delete;
  int depth() const { return depth_; }

 private:
  int& depth_;
};

// Writes `line` and a line end to standard error in one write (or to the capture, if one is set).
void diag(std::string_view line);

// Sends every later diagnostic to `*sink` instead of standard error; nullptr restores stderr.
void capture_diagnostics(std::string* sink);

// Holds back the diagnostics written while it lives, so that they can be written later, once or
// more. REQUIRES: holders nest; one stops holding (release or destruction) only while it is the
// innermost one still holding. Evaluation is deterministic, so writing a held text twice reads
// exactly like evaluating twice.
class held_diagnostics {
 public:
  held_diagnostics();
  ~held_diagnostics();
  held_diagnostics(const held_diagnostics&) = delete;
  held_diagnostics& operator=(const held_diagnostics&) = delete;

  // What has been held so far, line ends included.
  const std::string& text() const { return text_; }
  // Stops holding; returns what was held.
  std::string release();

 private:
  std::string text_;
  std::string* outer_;
  bool holding_ = true;
};

// Writes a text of whole diagnostic lines, as held_diagnostics::release() gives it, line by line.
void write_diagnostics(std::string_view lines);

}  // namespace relalg
