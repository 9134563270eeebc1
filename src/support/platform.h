// What differs between the systems relalg runs on (Linux and other POSIX systems, Windows,
// WebAssembly under WASI) and between compilers, behind one interface: standard error and files,
// threads, memory advice to the system. Every branch on a system or a compiler stands here.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#if !defined(__wasi__)
#include <thread>
#endif

namespace relalg {

// Writes all of `text` to standard error with as few system calls as the system allows, bytes as
// they are (a line end stays one byte on Windows too). Gives up silently on a failed write.
void write_stderr(std::string_view text);

// Sets standard output and standard error to write bytes as they are, so that a line ends in the
// same single byte on every system. Nothing where that is already so.
void binary_standard_streams();

// Appends the whole file at `path` to `text`. False when it cannot be opened or read to its end
// (a folder, for one).
bool read_file(const char* path, std::string& text);

// Writes `text` as the whole new content of `path`, or leaves `path` as it was: the text goes to
// a file beside it first, which is then renamed over it. False when either step fails.
bool replace_file(const char* path, std::string_view text);

// Questions about paths, answered by the file system. WASI has no file identities or parents to
// ask about: there only is_folder answers, and the others say false or empty.
// True when `path` exists and is the same file as `other`.
bool same_file(const char* other, const char* path);
// True when `path` names a folder.
bool is_folder(const char* path);
// The folder that `path` lies in when that folder is named and is not there; empty otherwise.
std::string missing_folder(const char* path);

// Has the command processor run PAUSE, which waits for a key where it knows the command (and
// complains on standard error where it does not); the outcome does not matter. Nothing where
// there is no command processor (WASI).
void pause_through_shell();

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

// Runs `job` and sets `out` to what it returns, unless that takes longer than `seconds`: then the
// run is stopped and the answer is false. Where a run cannot be stopped from outside (Windows,
// WASI), `job` runs to its end and the answer is true. On POSIX systems the job runs in a child
// process, so nothing it changes is seen afterwards but `out`.
bool run_with_time_limit(double seconds, const std::function<std::string()>& job, std::string& out);

// How many threads can truly run at once: at least 1, and 1 where there are no threads.
unsigned hardware_threads();

// Runs job(0), ..., job(n - 1) at once, job(0) on the calling thread and each other one on a
// thread of its own (all on the calling thread, one after another, where there are no threads),
// and returns when all have ended. An exception from a job is thrown again here, once every job
// has ended; of several, the one of the lowest job.
void run_in_parallel(size_t n, const std::function<void(size_t)>& job);

// One job on another thread, for work that only makes later work faster: where there are no
// threads (WASI), the job is not run at all. The task waits for its job when it ends.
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
