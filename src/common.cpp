#include "common.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>
#include <new>

namespace relalg {

namespace {

std::string* g_capture = nullptr;

// Writes part of [p, p + n) to standard error: how much, or -1 on a failure worth no retry.
long write_some(const char* p, size_t n) {
#ifdef _WIN32
  // In binary mode, so that a line ends in the same single byte as everywhere else.
  static const int binary = _setmode(2, _O_BINARY);
  (void)binary;
  const int written = _write(2, p, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
  return written > 0 ? written : -1;
#else
  for (;;) {
    const ssize_t written = ::write(STDERR_FILENO, p, n);
    if (written >= 0) return static_cast<long>(written);
    if (errno != EINTR) return -1;
  }
#endif
}

// Writes all of `text` to standard error with as few system calls as the system allows.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const long n = write_some(text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

#ifdef __linux__
// The pages of a given size that lie wholly inside [p, p + n).
struct page_span {
  void* start;
  size_t size;
};
page_span whole_pages(void* p, size_t n, uintptr_t page) {
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  return {reinterpret_cast<void*>(from), to > from ? static_cast<size_t>(to - from) : 0};
}
#endif

// a + b, or the largest size where that does not fit: a request that large fails as one too
// large for memory instead of wrapping round to a small one.
size_t add_saturated(size_t a, size_t b) {
  return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
}

// Chunks from this size on are worth large pages.
constexpr size_t kLargeChunk = size_t{4} << 20;

class hinted_resource : public std::pmr::memory_resource {
  void* do_allocate(size_t bytes, size_t alignment) override {
    void* p = ::operator new(bytes, std::align_val_t(alignment));
    if (bytes >= kLargeChunk) large_page_hint(p, bytes);
    return p;
  }
  void do_deallocate(void* p, size_t, size_t alignment) override {
    ::operator delete(p, std::align_val_t(alignment));
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace

bool read_file(const char* path, std::string& text) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  // Room for the whole file at once, where its size is known (a regular file), faulted in on
  // another core while the file is read straight into it.
  struct stat st;
  if (stat(path, &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG && st.st_size > 0) {
    const size_t at = text.size();
    // Only where size_t is narrower than a file's size (32 bits) can a file be too large to
    // hold: then it cannot be read to its end.
    if (static_cast<uintmax_t>(st.st_size) > text.max_size() - at) {
      std::fclose(f);
      return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    text.reserve(at + size);
    large_page_hint(text.data(), text.capacity());
#if !defined(__wasi__)
    const std::jthread populating = prefault_in_background(text.data() + at, size);
#endif
    text.resize(at + size);
    text.resize(at + std::fread(text.data() + at, 1, size, f));
  }
  // The rest: all of a file of unknown size, or what a growing file has gained meanwhile.
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
  const bool complete = std::ferror(f) == 0;
  std::fclose(f);
  return complete;
}

void large_page_hint([[maybe_unused]] void* p, [[maybe_unused]] size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole large pages inside the buffer can be backed by one.
  const page_span s = whole_pages(p, n, uintptr_t{2} << 20);
  if (s.size > 0) madvise(s.start, s.size, MADV_HUGEPAGE);
#endif
}

std::pmr::memory_resource* chunk_resource() {
  // Never destroyed: relations in static storage (the catalogue) release their arenas to it
  // during static destruction, in an order that no destructor of its own could keep.
  alignas(hinted_resource) static unsigned char storage[sizeof(hinted_resource)];
  static hinted_resource* const resource = ::new (storage) hinted_resource;
  return resource;
}

#if !defined(__wasi__)
std::jthread prefault_in_background([[maybe_unused]] void* p, [[maybe_unused]] size_t n) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (n >= kLargeChunk && std::thread::hardware_concurrency() > 1) {
    // Whole pages only; the first and last partial ones fault in as they are used.
    const page_span s = whole_pages(p, n, 4096);
    // Populating changes no byte, so the caller may write the memory meanwhile. A system
    // without the advice just says no, and the pages fault in as they are used.
    return std::jthread([s] { madvise(s.start, s.size, MADV_POPULATE_WRITE); });
  }
#endif
  return {};
}
#endif

arena::~arena() {
  wait_for_prefault();
  while (last_ != nullptr) {
    chunk_header* c = last_;
    last_ = c->previous;
    chunk_resource()->deallocate(c, c->size, alignof(std::max_align_t));
  }
}

void arena::wait_for_prefault() {
#if !defined(__wasi__)
  if (prefault_.joinable()) prefault_.join();
#endif
}

void arena::adopt(arena& other) {
  other.wait_for_prefault();
  // Other's chunks go behind this arena's first one, so that the chunk in use stays in use.
  chunk_header* first = other.last_;
  if (first == nullptr) return;
  chunk_header* oldest = first;
  while (oldest->previous != nullptr)
    oldest = oldest->previous;
  if (last_ == nullptr) {
    last_ = first;
  } else {
    oldest->previous = last_->previous;
    last_->previous = first;
  }
  other.last_ = nullptr;
  other.next_ = other.end_ = nullptr;
}

void arena::new_chunk(size_t at_least) {
  const size_t size = std::max(next_size_, add_saturated(at_least, sizeof(chunk_header)));
  void* p = chunk_resource()->allocate(size, alignof(std::max_align_t));
  auto* c = static_cast<chunk_header*>(p);
  c->previous = last_;
  c->size = size;
  last_ = c;
  next_ = static_cast<char*>(p) + sizeof(chunk_header);
  end_ = static_cast<char*>(p) + size;
}

void* arena::do_allocate(size_t bytes, size_t alignment) {
  // The padding is counted, not added to a pointer: aligning near the end of a chunk may go
  // past it, where no pointer may point.
  auto padding = [alignment](const char* p) {
    const uintptr_t misaligned = reinterpret_cast<uintptr_t>(p) & (alignment - 1);
    return static_cast<size_t>((alignment - misaligned) & (alignment - 1));
  };
  const size_t left = static_cast<size_t>(end_ - next_);
  if (next_ == nullptr || padding(next_) > left || bytes > left - padding(next_)) {
    new_chunk(add_saturated(bytes, alignment));
    // Doubling stops at a quarter of the address space, which matters only where size_t has
    // 32 bits: the next size would wrap round to nothing.
    if (next_size_ <= std::numeric_limits<size_t>::max() / 4) next_size_ *= 2;
  }
  char* p = next_ + padding(next_);
  next_ = p + bytes;
  return p;
}

void arena::reserve(size_t bytes) {
  const size_t room = add_saturated(bytes, alignof(std::max_align_t));
  if (next_ != nullptr && static_cast<size_t>(end_ - next_) >= room) return;
  wait_for_prefault();  // one chunk at a time
  new_chunk(room);
#if !defined(__wasi__)
  prefault_ = prefault_in_background(next_, static_cast<size_t>(end_ - next_));
#endif
}

size_t offset_within(std::string_view whole, std::string_view part) {
  const std::less_equal<const char*> not_after;
  const char* from = whole.data();
  const char* p = part.data();
  if (!not_after(from, p) || !not_after(p + part.size(), from + whole.size())) {
    return std::string_view::npos;
  }
  return static_cast<size_t>(p - from);
}

int32_t parse_int(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    // Past the range the remaining digits cannot bring it back; stop before int64 overflows.
    if (n > kMax + 1) break;
  }
  if (negative) return static_cast<int32_t>(-n < kMin ? kMin : -n);
  return static_cast<int32_t>(n > kMax ? kMax : n);
}

bool is_plain_number(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool beyond_32_bits(std::string_view t) {
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  while (t.size() > 1 && t[0] == '0')
    t.remove_prefix(1);
  if (t.size() != 10) return t.size() > 10;
  return t > (negative ? "2147483648" : "2147483647");
}

void diag(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  if (g_capture != nullptr) {
    g_capture->append(text);
    return;
  }
  // One write per line, so that messages never interleave with the shell's or each other's.
  write_stderr(text);
}

void capture_diagnostics(std::string* sink) {
  g_capture = sink;
}

held_diagnostics::held_diagnostics() : outer_(g_capture) {
  g_capture = &text_;
}

held_diagnostics::~held_diagnostics() {
  assert(!holding_ || g_capture == &text_);
  if (holding_) g_capture = outer_;
}

std::string held_diagnostics::release() {
  // Holders nest: only the innermost one may stop holding, or the outer one's lines would be
  // sent to a released buffer.
  assert(!holding_ || g_capture == &text_);
  if (holding_) g_capture = outer_;
  holding_ = false;
  return std::move(text_);
}

void write_diagnostics(std::string_view lines) {
  while (!lines.empty()) {
    const size_t nl = lines.find('\n');
    diag(lines.substr(0, nl));
    lines = nl == std::string_view::npos ? std::string_view() : lines.substr(nl + 1);
  }
}

}  // namespace relalg
