// What differs between the systems relalg runs on (Linux and other POSIX systems, Windows,
// WebAssembly under WASI) and between compilers, behind one interface: standard error and files,
// threads, memory advice to the system.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#if !defined(__wasi__)
#include <thread>
#endif

namespace relalg {

// Writes all of `text` to standard error with as few system calls as the system allows, bytes as
// they are (a line end stays one byte on Windows too). Gives up silently on a failed write.
void write_stderr(std::string_view text);

// Appends the whole file at `path` to `text`. False when it cannot be opened or read to its end
// (a folder, for one).
bool read_file(const char* path, std::string& text);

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
