// What differs between the systems relalg runs on (Linux and other POSIX systems, Windows,
// WebAssembly under WASI) and between compilers, behind one interface: standard error and files,
// threads, memory advice to the system. Every branch on a system or a compiler stands here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>
#if !defined(__wasi__)
#include <thread>
#endif

namespace relalg {

// Writes all of `text` to standard error with as few system calls as the system allows, bytes as
// they are (a line end stays one byte on Windows too). Gives up silently on a failed write.
void write_stderr(std::string_view text);

// Writes all of `text` to standard output, bytes as they are, retrying short writes. Returns 0
// when every byte went out, else the system's error number (ENOSPC for a write that moved
// nothing).
int write_stdout(std::string_view text);

// What a system error number means, in a few words starting in lower case ("no space left on
// device").
std::string error_text(int err);

// Sets standard output and standard error to write bytes as they are, so that a line ends in the
// same single byte on every system. Nothing where that is already so.
void binary_standard_streams();

// Appends the whole file at `path` to `text`. False when it cannot be opened or read to its end
// (a folder, for one).
bool read_file(const char* path, std::string& text);

// What reading a file that someone else put there found.
enum class plain_file {
  read,        // a regular file, read whole
  missing,     // nothing of that name
  link,        // a symbolic link: not followed
  folder,      // a folder
  special,     // a FIFO, a device, a socket: not opened
  too_large,   // a regular file of more than the bytes allowed
  unreadable,  // there, but the system refuses to open or read it (`err` says why)
};

// Reads the file at `path` into `text` (replacing it) only if it is a regular file of at most
// `max_bytes`, without following a symbolic link at its last name and without waiting on
// whatever the name leads to, so that a hostile name reads no other file and never blocks.
// `err` is the system's error number where the answer is `unreadable`. Where the system cannot
// tell links apart (Windows), a link reads as the file it names.
plain_file read_plain_file(const char* path, size_t max_bytes, std::string& text, int& err);

// The names in the folder at `path`, sorted; empty when it cannot be listed.
std::vector<std::string> folder_names(const char* path);

// Questions about paths, answered by the file system. WASI has no file identities or parents to
// ask about: there only is_folder answers, and the others say false or empty.
// True when `path` exists and is the same file as `other`.
bool same_file(const char* other, const char* path);
// True when `path` names a folder.
bool is_folder(const char* path);
// The folder that `path` lies in when that folder is named and is not there; empty otherwise.
std::string missing_folder(const char* path);

// A file that replaces its target whole or not at all. The bytes go to a new file in the
// target's folder, which commit() flushes to disk and renames over the target, keeping the
// target's permissions; a symbolic link's target is replaced, not the link. Two exceptions:
// a path naming a stream (a FIFO, a terminal, a character device, a pipe, /dev/stdout,
// /dev/fd/N) is written as a stream, never truncated; and where no new file can be made beside
// the target (a read-only folder holding a writable file), the target itself is emptied and
// written, as a plain open for writing would. A file not committed is removed when discarded or
// destroyed, so a failed run leaves no new file behind. Under WASI the target is always written
// in place: the host (the web page) reads the file object that it handed over, which a rename
// would replace.
class replacement_file {
 public:
  replacement_file() = default;
  replacement_file(const replacement_file&) = delete;
  replacement_file& operator=(const replacement_file&) = delete;
  ~replacement_file() { discard(); }

  // Gets ready to write what will replace `path`. False when nothing can be written there
  // (error() says why): a folder, a folder that does not exist, no permission. With `hold`,
  // where the target must be written itself, its bytes are held in memory and it is emptied
  // and written only by finish(), so that a run failing before leaves it as it was. With
  // `beside_only`, where no new file can be made beside the target, false instead of writing
  // the target itself: a full disk then leaves it whole.
  bool open(const char* path, bool hold = false, bool beside_only = false);
  // Appends `bytes`; false once a write has failed (error() says why).
  bool write(std::string_view bytes);
  // Flushes everything to disk and readies the new file to be put in place, so that commit()
  // needs no memory. False when that fails (error() says why); the target keeps its old bytes,
  // except where it is being written itself (a stream or the old way).
  bool finish();
  // Finishes, if that has not been done, and puts the new file in place of the target. False
  // when that fails (error() says why), as finish().
  bool commit();
  // Drops what was written, unless it has been put in place. Nothing after commit().
  void discard();
  // The system's error number of the first failure; 0 when none.
  int error() const { return error_; }

 private:
  bool flush();
  // Counts `bytes` more written to the file, and has the system start writing them to disk
  // now and then.
  void wrote(size_t bytes);
  void fail(int err);

  enum class way { closed, stream, beside, in_place };
  way way_ = way::closed;
  int fd_ = -1;
  std::string target_;  // where the file goes, links followed
  std::string temp_;    // the new file's name; empty while it has none
  std::string folder_;  // the target's folder, "." for the current one
  bool finished_ = false;
  bool hold_ = false;          // written in place, but only once finished
  std::string buffer_;         // bytes not yet written
  uint64_t written_ = 0;       // bytes written to a new file beside the target
  uint64_t sent_to_disk_ = 0;  // of those, the ones the system was asked to start writing
  int error_ = 0;
};

// Writes `text` as the whole new content of `path` through a replacement_file, or leaves `path`
// as it was. False when that fails, with the system's error number in `*error` when given. Where
// `path` must be written in place, it is emptied only once the text is ready to go; with
// `beside_only` it never is (see replacement_file::open).
bool replace_file(const char* path, std::string_view text, int* error = nullptr,
                  bool beside_only = false);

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

// True where run_isolated can hold a job to a memory limit: not under Windows or WASI, nor in a
// sanitizer build, whose shadow memory no limit could hold.
bool memory_can_be_limited();

// True where several threads may each run_isolated at once. Not in a sanitizer build: its
// runtime's own locks, held by one thread while another forks, leave the child waiting for ever.
bool isolated_jobs_may_run_side_by_side();

// How a job run in isolation ended.
enum class job_end {
  done,           // it returned, and `out` holds what it returned
  timed_out,      // past its time: stopped
  out_of_memory,  // it ran out of the memory allowed
  cpu_limit,      // it used up the processor time allowed
  failed,         // it died otherwise (a signal, a crash) or gave no whole answer
};

// The limits of a job run in isolation. Memory is the address space the job may add to what its
// process holds when it starts (0: no limit); processor time is `seconds`, rounded up, plus one.
struct job_limits {
  double seconds = 10;
  uint64_t memory_bytes = 0;
};

// Runs `job` alone and sets `out` to what it returns. On POSIX systems the job runs in a child
// process of its own process group, under the memory and processor limits, which dies with the
// caller (on Linux) and whose group is killed at the deadline; nothing it changes is seen
// afterwards but `out`, and a job that dies costs only itself. Safe to call from several
// threads at once. Where a run cannot be stopped from outside (Windows, WASI), `job` runs here to
// its end and the answer is `done`.
job_end run_isolated(const job_limits& limits, const std::function<std::string()>& job,
                     std::string& out);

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

// How a job of run_limited ended.
enum class limited_end {
  done,       // it returned in time: `out` holds what it returned
  too_slow,   // it ran past its time and was stopped
  too_large,  // it ran out of its memory, or died otherwise
  stopped,    // `stop` turned true first
};

// Runs `job` in a child process held to `memory_bytes` of address space and stopped after
// `seconds`, or as soon as `stop` turns true (looked at every few milliseconds), so that a job
// that grows without bound costs only itself. The child dies with the calling process. Where
// there are no child processes (Windows, WASI), the job runs here without limits.
limited_end run_limited(double seconds, size_t memory_bytes, const std::atomic<bool>& stop,
                        const std::function<std::string()>& job, std::string& out);

}  // namespace relalg
