// The WebAssembly build has no exceptions, so a failed allocation would hand back a null
// pointer that the code then writes through, and the run would end in some unrelated trap.
// Here it ends the run at once, through a function the page supplies, so that the page can
// tell running out of memory from any other stop. Linked into the WebAssembly programs only.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace relalg {

// Supplied by the page's worker: throws, so it never returns.
extern "C" [[noreturn]] void out_of_memory()
    __attribute__((import_module("relalg"), import_name("out_of_memory")));

namespace {

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) out_of_memory();
  return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  const auto a = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  void* p = std::aligned_alloc(a, ((size == 0 ? 1 : size) + a - 1) / a * a);
  if (p == nullptr) out_of_memory();
  return p;
}

}  // namespace
}  // namespace relalg

void* operator new(std::size_t size) {
  return relalg::allocate(size);
}
void* operator new[](std::size_t size) {
  return relalg::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return relalg::allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return relalg::allocate_aligned(size, alignment);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
