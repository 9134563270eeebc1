// Threads and memory on every system relalg runs on: how many threads can run, jobs run in
// parallel, a background task (none under WASI), running out of memory, and memory advice to the
// system (large pages, prefaulting, prefetching).
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#if !defined(__wasi__)
#include <thread>
#endif

namespace relalg {

// Calls `body` and returns what it returns. When the build has exceptions and `body` runs out of
// memory (std::bad_alloc), returns what `out_of_memory` returns instead; without exceptions
// (WebAssembly) running out of memory ends the program where it happens.
template <class Body, class OutOfMemory>
int unless_out_of_memory(Body body, [[maybe_unused]] OutOfMemory out_of_memory) {
#if defined(__cpp_exceptions)
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
#else
  return body();
#endif
}

// How many threads can truly run at once: at least 1, and 1 where there are no threads.
unsigned hardware_threads();

// Runs job(0), ..., job(n - 1) at once, job(0) on the calling thread and each other one on a
// thread of its own (all on the calling thread, one after another, where there are no threads),
// and returns when all have ended. An exception from a job is thrown again here, once every job
// has ended; of several, the one of the lowest job. A job whose thread cannot start runs on the
// calling thread after job(0).
void run_in_parallel(size_t n, const std::function<void(size_t)>& job);

// One job on another thread, for work that only makes later work faster: where there are no
// threads (WASI) or no thread can start, the job is not run at all. The task waits for its job
// when it ends.
class background_task {
 public:
  background_task() = default;
  background_task(const background_task&) = delete;
  background_task& operator=(const background_task&) = delete;
  ~background_task() { wait(); }

  // Waits for the job started before, if it still runs; then starts `job` and returns at once.
  void start(std::function<void()> job);
  // Returns once the job started last has ended; at once when there is none.
  void wait();

 private:
#if !defined(__wasi__)
  std::jthread thread_;
#endif
};

// Asks the system to back [p, p + n) with large pages where it can, so that the first touch of a
// big buffer costs a few page faults instead of one per 4 KB. A hint only: without such pages,
// nothing changes. Call it before the memory is first written.
void large_page_hint(void* p, size_t n);

// Has the system back [p, p + n) with memory on `task`, where the machine has a second core and
// the memory is large enough to be worth it; the caller may use the memory meanwhile. Nothing
// where the system cannot be asked to.
void prefault_in_background(background_task& task, void* p, size_t n);

// A hint to fetch memory ahead of its use; nothing where the compiler has no such builtin.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace relalg
