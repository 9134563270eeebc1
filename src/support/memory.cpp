#include "memory.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <new>

namespace relalg {

namespace {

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

std::pmr::memory_resource* chunk_resource() {
  // Stateless, like new_delete_resource(), and never destroyed, so that a relation released during
  // static destruction still finds it, whatever the order of destruction.
  alignas(hinted_resource) static unsigned char storage[sizeof(hinted_resource)];
  static hinted_resource* const resource = ::new (storage) hinted_resource;
  return resource;
}

arena::~arena() {
  prefault_.wait();
  while (last_ != nullptr) {
    chunk_header* c = last_;
    last_ = c->previous;
    chunk_resource()->deallocate(c, c->size, alignof(std::max_align_t));
  }
}

void arena::adopt(arena& other) {
  take_given_back(other);
  other.prefault_.wait();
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

namespace {

void* next_of(void* piece) {
  return *std::launder(static_cast<void**>(piece));
}
void link(void* piece, void* next) {
  ::new (piece) void*(next);
}

}  // namespace

arena::given_back* arena::kept_for(size_t bytes, size_t alignment) {
  given_back* unused = nullptr;
  for (given_back& g : given_back_) {
    if (g.first == nullptr) {
      if (unused == nullptr) unused = &g;
    } else if (g.bytes == bytes && g.alignment == alignment) {
      return &g;
    }
  }
  if (unused != nullptr) *unused = {bytes, alignment, nullptr, nullptr};
  return unused;
}

void arena::note_given_back() {
  any_given_back_ = std::any_of(std::begin(given_back_), std::end(given_back_),
                                [](const given_back& g) { return g.first != nullptr; });
}

void arena::do_deallocate(void* p, size_t bytes, size_t alignment) {
  // A piece must hold the next one's address; other sizes than the few kept stay where they are.
  if (bytes < sizeof(void*) || alignment < alignof(void*)) return;
  given_back* g = kept_for(bytes, alignment);
  if (g == nullptr) return;
  if (g->first == nullptr) g->last = p;
  link(p, g->first);
  g->first = p;
  any_given_back_ = true;
}

void arena::take_given_back(arena& other) {
  for (given_back& theirs : other.given_back_) {
    if (theirs.first == nullptr) continue;
    given_back* mine = kept_for(theirs.bytes, theirs.alignment);
    if (mine == nullptr) continue;  // stays with `other`, and is released with it
    if (mine->first == nullptr) {
      *mine = theirs;
    } else {
      link(theirs.last, mine->first);
      mine->first = theirs.first;
    }
    theirs = given_back();
  }
  note_given_back();
  other.note_given_back();
}

void* arena::do_allocate(size_t bytes, size_t alignment) {
  if (any_given_back_) {
    for (given_back& g : given_back_) {
      if (g.first == nullptr || g.bytes != bytes || g.alignment != alignment) continue;
      void* p = g.first;
      g.first = next_of(p);
      if (g.first == nullptr) note_given_back();
      return p;
    }
  }
  // The padding is counted, not added to a pointer: aligning near the end of a chunk may go
  // past it, where no pointer may point. `alignment` is a power of two.
  auto padding = [alignment](const char* p) {
    return static_cast<size_t>((0 - reinterpret_cast<uintptr_t>(p)) & (alignment - 1));
  };
  size_t pad = padding(next_);
  if (next_ == nullptr || pad + bytes < bytes || pad + bytes > static_cast<size_t>(end_ - next_)) {
    new_chunk(add_saturated(bytes, alignment));
    // Doubling stops at a quarter of the address space, which matters only where size_t has
    // 32 bits: the next size would wrap round to nothing.
    if (next_size_ <= std::numeric_limits<size_t>::max() / 4) next_size_ *= 2;
    pad = padding(next_);
  }
  char* p = next_ + pad;
  next_ = p + bytes;
  return p;
}

void arena::reserve(size_t bytes) {
  const size_t room = add_saturated(bytes, alignof(std::max_align_t));
  if (next_ != nullptr && static_cast<size_t>(end_ - next_) >= room) return;
  prefault_.wait();  // one chunk at a time
  new_chunk(room);
  prefault_in_background(prefault_, next_, static_cast<size_t>(end_ - next_));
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

}  // namespace relalg
