// Threads, a background task and the memory advice given to the system.
#include <sys/types.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <system_error>
#include <vector>

#include "platform_threads.h"

namespace relalg {

namespace {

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

// Memory from this size on is worth faulting in on another thread.
[[maybe_unused]] constexpr size_t kPrefaultBytes = size_t{4} << 20;
#endif

}  // namespace

unsigned hardware_threads() {
#if defined(__wasi__)
  return 1;
#else
  // Asked of the system once: each answer reads a file, and a run asks for every relation block
  // it loads (a comparison for every database it tries).
  static const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  return threads;
#endif
}

void run_in_parallel(size_t n, const std::function<void(size_t)>& job) {
#if defined(__wasi__)
  for (size_t i = 0; i < n; ++i)
    job(i);
#else
  if (n == 0) return;
  // An exception (running out of memory) in another thread is carried over to this one.
  std::vector<std::exception_ptr> failures(n);
  const auto run_job = [&job, &failures](size_t t) {
    try {
      job(t);
    } catch (...) {
      failures[t] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> others;
    others.reserve(n - 1);
    // The jobs whose threads could not start (too little memory for a stack, too many threads)
    // run on this one, after its own.
    size_t started = 1;
    for (; started < n; ++started) {
      try {
        others.emplace_back(run_job, started);
      } catch (const std::system_error&) {
        break;
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    run_job(0);
    for (size_t t = started; t < n; ++t)
      run_job(t);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
#endif
}

void background_task::start([[maybe_unused]] std::function<void()> job) {
#if !defined(__wasi__)
  wait();
  // The job only makes later work faster: when no thread can start for it, it is left out.
  try {
    thread_ = std::jthread(std::move(job));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
#endif
}

void background_task::wait() {
#if !defined(__wasi__)
  if (thread_.joinable()) thread_.join();
#endif
}

void large_page_hint([[maybe_unused]] void* p, [[maybe_unused]] size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole large pages inside the buffer can be backed by one.
  const page_span s = whole_pages(p, n, uintptr_t{2} << 20);
  if (s.size > 0) madvise(s.start, s.size, MADV_HUGEPAGE);
#endif
}

void prefault_in_background([[maybe_unused]] background_task& task, [[maybe_unused]] void* p,
                            [[maybe_unused]] size_t n) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (n >= kPrefaultBytes && hardware_threads() > 1) {
    // Whole pages only; the first and last partial ones fault in as they are used.
    const page_span s = whole_pages(p, n, 4096);
    // Populating changes no byte, so the caller may write the memory meanwhile. A system
    // without the advice just says no, and the pages fault in as they are used.
    task.start([s] { madvise(s.start, s.size, MADV_POPULATE_WRITE); });
  }
#endif
}

}  // namespace relalg
