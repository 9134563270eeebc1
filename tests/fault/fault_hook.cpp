// Linked into test builds of the programs only: faults on demand, as a full or hostile system
// would cause them, so that a test can show what each program leaves behind.
//   RELALG_FAIL_ALLOC=N   the Nth allocation through operator new fails (std::bad_alloc), once
//   RELALG_FAULT_LOG=PATH a line is appended to PATH when that happens, so the test can tell a
//                         run that reached the Nth allocation from one that made fewer
//   RELALG_FAIL_THREADS=1 no thread can start (pthread_create says EAGAIN)
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

long number_from(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? 0 : std::atol(text);
}

// Allocations made so far, and the one that fails (0: none). Read lazily: operator new runs
// before main, while other static objects are made.
std::atomic<long> g_allocations{0};

bool fail_now() {
  static const long fail_at = number_from("RELALG_FAIL_ALLOC");
  if (fail_at <= 0 || g_allocations.fetch_add(1) + 1 != fail_at) return false;
  if (const char* log = std::getenv("RELALG_FAULT_LOG")) {
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t n = ::write(fd, "failed\n", 7);
      ::close(fd);
    }
  }
  return true;
}

void* allocate(std::size_t n, std::size_t align) {
  if (fail_now()) throw std::bad_alloc();
  if (n == 0) n = 1;
  void* p = align <= alignof(std::max_align_t)
                ? std::malloc(n)
                : std::aligned_alloc(align, (n + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n, 0);
}
void* operator new[](std::size_t n) {
  return allocate(n, 0);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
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

// Found before the C library's by the programs and the C++ library, which start threads
// through it.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  static const bool refuse = number_from("RELALG_FAIL_THREADS") != 0;
  if (refuse) return EAGAIN;
  using create_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attr, start, arg);
}
