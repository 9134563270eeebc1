// The system-call layer: what differs between the systems relalg runs on (Linux and other POSIX
// systems, Windows, WebAssembly under WASI) and between compilers, as small portable primitives.
// Every branch on a system or a compiler stands in this unit, and every system header is
// included here; the units above it (platform_files, platform_replace, platform_process) are
// portable code on these primitives. Threads, memory advice and the number of cores are
// primitives themselves, for the engine and the arena.
//
// A primitive that a system cannot do answers as documented (false, -1, empty, nothing): a
// caller asks, it never branches on the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace relalg {

// ---- Descriptors and the file system

// Writes part of [p, p + n) to `fd`, retrying an interrupted write: how much, or -1 (errno says
// why). Bytes go as they are where the descriptor is in binary mode (see binary_mode).
long write_fd(int fd, const char* p, size_t n);
// Reads up to `n` bytes of `fd` into `p`, retrying an interrupted read: how many (0 at the end),
// or -1 (errno says why).
long read_fd(int fd, char* p, size_t n);
// Closes `fd`: 0, or -1 with errno saying why.
int close_fd(int fd);
// Has `fd` write bytes as they are, a line end staying one byte; nothing where that is so
// already (everywhere but Windows).
void binary_mode(int fd);

// What a path or an open descriptor is.
enum class file_kind { missing, link, folder, regular, other };
struct file_facts {
  file_kind kind = file_kind::missing;
  uint64_t size = 0;   // bytes, for a regular file
  unsigned mode = 0;   // the permission bits (07777)
  uint32_t owner = 0;  // user and group, where the system has them
  uint32_t group = 0;
};
// Facts about `path`; with `follow`, about what a symbolic link at its last name leads to (a
// system that cannot tell links apart, Windows, always follows). False with errno when the
// system cannot say (ENOENT or ENOTDIR for nothing of that name).
bool path_facts(const char* path, bool follow, file_facts& facts);
// Facts about the file open as `fd`; false with errno when the system cannot say.
bool descriptor_facts(int fd, file_facts& facts);

// Opens `path` for reading without following a symbolic link at its last name (ELOOP where it
// is one), without waiting on a FIFO and without taking a terminal as the controlling one: the
// descriptor, closed in children, or -1 with errno. Windows opens it plainly, in binary mode.
int open_unfollowed(const char* path);
// Creates a file at `path` that must not exist yet (EEXIST) and opens it for writing: the
// descriptor, closed in children, or -1 with errno.
int open_new(const char* path);
// Opens `path` for writing, in binary mode: with `empty`, created where missing and emptied;
// otherwise as it is (a stream). The descriptor, closed in children, or -1 with errno.
int open_for_writing(const char* path, bool empty);
// Opens a file without a name in `folder` for writing, which vanishes with the process however
// it ends until link_unnamed names it: the descriptor, or -1 where the system has no such
// files or cannot name them later (everywhere but Linux).
int open_unnamed(const char* folder);
// Gives the file without a name open as `fd` the name `path`; false with errno (EEXIST where
// the name is taken).
bool link_unnamed(int fd, const char* path);
// A second descriptor on the open file of `fd` (its offset shared), closed in children; -1 with
// errno.
int duplicate_fd(int fd);
// Empties the file open as `fd`; false with errno.
bool empty_fd(int fd);
// Has the system write what it holds of `fd` to the disk; false with errno (EINVAL for a
// stream, which has no disk).
bool sync_fd(int fd);
// Has the system start writing `length` bytes at `offset` of `fd` to disk without waiting: a
// hint, nothing where the system has no such call.
void start_writeback(int fd, uint64_t offset, uint64_t length);
// Renames `from` over `to` in one step, replacing it; false with errno.
bool rename_over(const char* from, const char* to);
// Gives the file open as `fd` the owner (where the run may set it) and the permissions of the
// file that `old` describes; nothing where files have neither (Windows).
void copy_owner_and_mode(int fd, const file_facts& old);
// Where writing to `path` leads: its symbolic links followed to what they name, stopping at a
// descriptor's name (/dev/stdout, /dev/fd/N), whose descriptor goes to `named_fd` (else -1).
// Where there are no such links or names (Windows, WASI), `path` itself and -1.
std::string write_target(const char* path, int& named_fd);
// False where a file must be written in place rather than beside its target and renamed over
// it: under WASI the host (the web page) reads the file object that it handed over, which a
// rename would replace.
bool can_write_beside();
// The characters that end a folder's name in a path.
const char* path_separators();
// This process's number; 0 where there is none (WASI).
uint64_t process_id();

// The names in the folder at `path`, sorted; empty when it cannot be listed (always under WASI).
std::vector<std::string> folder_names(const char* path);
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

// ---- Child processes (none under Windows or WASI)

// True where jobs can run in child processes (see child_process).
bool children_supported();
// True where a job can be held to a memory limit: children supported, and not a sanitizer
// build, whose shadow memory no limit could hold.
bool memory_can_be_limited();

// The limits a child sets on itself before its job runs.
struct child_limits {
  uint64_t memory_bytes = 0;  // address space on top of what the child holds at its start; 0: none
  uint64_t cpu_seconds = 1;   // processor time; the system's signal past it
  bool may_write_files = false;
};
// A child started by start_child, as its parent sees it.
struct child_process {
  int pid = -1;
  int reply = -1;  // the read end of the pipe the child writes its text to
};
// Starts `job` in a child of its own process group under `limits`, with no core file, dying with
// the calling thread (on Linux) and holding no descriptor but standard input, output, error and
// its pipe. The child writes what `job` returns to the pipe and exits; running out of memory, it
// exits with a status that reap_child reads as such. False when no pipe or process can be made
// (always where children_supported() is false).
bool start_child(const child_limits& limits, const std::function<std::string()>& job,
                 child_process& c);
// Waits up to `milliseconds` for any of `fds` to have input or be closed, and sets `ready` to
// one flag per descriptor: how many are ready, 0 for none (the time up, or a signal came), -1
// when waiting itself fails.
int wait_for_input(const std::vector<int>& fds, int milliseconds, std::vector<char>& ready);
// Kills the child's process group, whatever the job started in it, and the child itself. Call
// it before reap_child, while the number cannot name another process.
void kill_child(const child_process& c);
// How a child ended, once reaped.
enum class child_exit { clean, out_of_memory, cpu_limit, other };
// Waits for the child to end and reaps it.
child_exit reap_child(const child_process& c);

// ---- Threads and memory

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
  background_task();
  background_task(const background_task&) = delete;
  background_task& operator=(const background_task&) = delete;
  ~background_task();

  // Waits for the job started before, if it still runs; then starts `job` and returns at once.
  void start(std::function<void()> job);
  // Returns once the job started last has ended; at once when there is none.
  void wait();

 private:
  struct thread;  // the system's thread, where there is one
  std::unique_ptr<thread> thread_;
};

// Asks the system to back [p, p + n) with large pages where it can, so that the first touch of a
// big buffer costs a few page faults instead of one per 4 KB. A hint only: without such pages,
// nothing changes. Call it before the memory is first written.
void large_page_hint(void* p, size_t n);

// Has the system back [p, p + n) with memory on `task`, where the machine has a second core and
// the memory is large enough to be worth it; the caller may use the memory meanwhile. Nothing
// where the system cannot be asked to.
void prefault_in_background(background_task& task, void* p, size_t n);

// Gives the whole pages inside [p, p + n) back to the system, for memory whose bytes are no
// longer needed: touched again, they read as zeros. Nothing where the system cannot be asked to.
void release_pages(void* p, size_t n);

// A hint to fetch memory ahead of its use; nothing where the compiler has no such builtin.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace relalg
