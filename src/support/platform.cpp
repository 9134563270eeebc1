// The system-call layer: each primitive of platform.h on each system, and nothing above them.
#include "platform.h"

// POSIX in full: child processes, links, descriptors named by paths.
#if !defined(_WIN32) && !defined(__wasi__)
#define RELALG_POSIX 1
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif
#if defined(RELALG_POSIX)
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <system_error>
#if !defined(__wasi__)
#include <filesystem>
#include <thread>
#endif

// Sanitizers reserve terabytes of address space: under them a memory limit would stop every job.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RELALG_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define RELALG_SANITIZED 1
#endif
#endif

namespace relalg {

namespace {

file_facts facts_of(const struct stat& st) {
  file_facts f;
  if (S_ISDIR(st.st_mode)) {
    f.kind = file_kind::folder;
  } else if (S_ISREG(st.st_mode)) {
    f.kind = file_kind::regular;
#if !defined(_WIN32)
  } else if (S_ISLNK(st.st_mode)) {
    f.kind = file_kind::link;
#endif
  } else {
    f.kind = file_kind::other;
  }
  f.size = static_cast<uint64_t>(st.st_size);
  f.mode = static_cast<unsigned>(st.st_mode) & 07777u;
#if !defined(_WIN32)
  f.owner = static_cast<uint32_t>(st.st_uid);
  f.group = static_cast<uint32_t>(st.st_gid);
#endif
  return f;
}

}  // namespace

long write_fd(int fd, const char* p, size_t n) {
#if defined(_WIN32)
  return _write(fd, p, static_cast<unsigned>(std::min<size_t>(n, size_t{1} << 30)));
#else
  for (;;) {
    const ssize_t written = ::write(fd, p, n);
    if (written >= 0 || errno != EINTR) return static_cast<long>(written);
  }
#endif
}

long read_fd(int fd, char* p, size_t n) {
#if defined(_WIN32)
  return _read(fd, p, static_cast<unsigned>(std::min<size_t>(n, size_t{1} << 30)));
#else
  for (;;) {
    const ssize_t got = ::read(fd, p, n);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
#endif
}

int close_fd(int fd) {
#if defined(_WIN32)
  return _close(fd);
#else
  return ::close(fd);
#endif
}

void binary_mode([[maybe_unused]] int fd) {
#if defined(_WIN32)
  _setmode(fd, _O_BINARY);
#endif
}

bool path_facts(const char* path, [[maybe_unused]] bool follow, file_facts& facts) {
  struct stat st;
#if defined(_WIN32)
  const int got = ::stat(path, &st);
#else
  const int got = follow ? ::stat(path, &st) : ::lstat(path, &st);
#endif
  if (got != 0) return false;
  facts = facts_of(st);
  return true;
}

bool descriptor_facts(int fd, file_facts& facts) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  facts = facts_of(st);
  return true;
}

int open_unfollowed(const char* path) {
#if defined(_WIN32)
  return _open(path, _O_RDONLY | _O_BINARY);
#else
  // The name may change after it was asked about: these flags keep a link unfollowed and a FIFO
  // from blocking whatever it has become.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
#ifdef O_NOFOLLOW
  flags |= O_NOFOLLOW;
#endif
#ifdef O_NOCTTY
  flags |= O_NOCTTY;
#endif
  return ::open(path, flags);
#endif
}

int open_new(const char* path) {
#if defined(_WIN32)
  return _open(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  return ::open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
}

int open_for_writing(const char* path, bool empty) {
#if defined(_WIN32)
  const int flags = _O_WRONLY | _O_BINARY | (empty ? _O_CREAT | _O_TRUNC : 0);
  return _open(path, flags, _S_IREAD | _S_IWRITE);
#else
  int flags = O_WRONLY | O_CLOEXEC | (empty ? O_CREAT | O_TRUNC : 0);
#ifdef O_NOCTTY
  flags |= O_NOCTTY;
#endif
  return ::open(path, flags, 0666);
#endif
}

int open_unnamed([[maybe_unused]] const char* folder) {
#if defined(__linux__) && defined(O_TMPFILE)
  // Such a file is named later through /proc, which names its descriptors.
  static const bool can_be_named = ::access("/proc/self/fd", X_OK) == 0;
  if (can_be_named) return ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
  return -1;
}

bool link_unnamed([[maybe_unused]] int fd, [[maybe_unused]] const char* path) {
#if defined(__linux__) && defined(O_TMPFILE)
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
#else
  errno = ENOSYS;
  return false;
#endif
}

int duplicate_fd(int fd) {
#if defined(_WIN32)
  return _dup(fd);
#elif defined(__wasi__)
  (void)fd;
  errno = ENOSYS;
  return -1;
#else
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
#endif
}

bool empty_fd(int fd) {
#if defined(_WIN32)
  return _chsize_s(fd, 0) == 0;
#else
  return ::ftruncate(fd, 0) == 0;
#endif
}

bool sync_fd(int fd) {
#if defined(_WIN32)
  return _commit(fd) == 0;
#else
  return ::fsync(fd) == 0;
#endif
}

void start_writeback([[maybe_unused]] int fd, [[maybe_unused]] uint64_t offset,
                     [[maybe_unused]] uint64_t length) {
#if defined(__linux__)
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
#endif
}

bool rename_over(const char* from, const char* to) {
#if defined(_WIN32)
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
#else
  return std::rename(from, to) == 0;
#endif
}

void copy_owner_and_mode([[maybe_unused]] int fd, [[maybe_unused]] const file_facts& old) {
#if defined(RELALG_POSIX)
  // The owner first: changing it may clear the set-id bits that the mode then restores. An owner
  // that the run cannot set stays the run's own.
  if (old.owner != static_cast<uint32_t>(::geteuid()) ||
      old.group != static_cast<uint32_t>(::getegid())) {
    [[maybe_unused]] const int owned = ::fchown(fd, old.owner, old.group);
  }
  [[maybe_unused]] const int moded = ::fchmod(fd, old.mode);
#endif
}

#if defined(RELALG_POSIX)
namespace {

// The descriptor that a path such as /dev/stdout or /dev/fd/N names (another process's
// descriptors aside), or -1.
int named_descriptor(std::string_view path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix) || path.size() == prefix.size() ||
        path.size() > prefix.size() + 6)
      continue;
    int fd = 0;
    for (const char c : path.substr(prefix.size())) {
      if (c < '0' || c > '9') return -1;
      fd = fd * 10 + (c - '0');
    }
    return fd;
  }
  return -1;
}

}  // namespace
#endif

std::string write_target(const char* path, int& named_fd) {
  named_fd = -1;
  std::string target = path;
#if defined(RELALG_POSIX)
  // A descriptor's name stops the walk: its link leads to a file that the shell may have opened
  // for appending.
  constexpr int kMostLinks = 40;  // the system's own limit for one path
  for (int hops = 0; hops < kMostLinks && named_descriptor(target) < 0; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char to[4096];
    const ssize_t n = ::readlink(target.c_str(), to, sizeof to);
    if (n <= 0 || static_cast<size_t>(n) == sizeof to) break;
    const std::string link(to, static_cast<size_t>(n));
    const size_t slash = target.rfind('/');
    target =
        link[0] == '/' || slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
  }
  named_fd = named_descriptor(target);
#endif
  return target;
}

bool can_write_beside() {
#if defined(__wasi__)
  return false;
#else
  return true;
#endif
}

const char* path_separators() {
#if defined(_WIN32)
  return "/\\";
#else
  return "/";
#endif
}

uint64_t process_id() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#elif defined(__wasi__)
  return 0;
#else
  return static_cast<uint64_t>(::getpid());
#endif
}

#if defined(__wasi__)

std::vector<std::string> folder_names(const char*) {
  return {};
}

bool same_file(const char*, const char*) {
  return false;
}

bool is_folder(const char* path) {
  // stat answers inside the folders the host handed over, which is all a WASI program can name.
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string missing_folder(const char*) {
  return {};
}

void pause_through_shell() {}

#else

std::vector<std::string> folder_names(const char* path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool same_file(const char* other, const char* path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(path);
  return fs::exists(p, ec) && fs::equivalent(other, p, ec);
}

bool is_folder(const char* path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string missing_folder(const char* path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) return folder.string();
  return {};
}

void pause_through_shell() {
  [[maybe_unused]] const int ignored = std::system("PAUSE");
}

#endif

// ---- Child processes

bool children_supported() {
#if defined(RELALG_POSIX)
  return true;
#else
  return false;
#endif
}

bool memory_can_be_limited() {
#if defined(RELALG_SANITIZED) || !defined(RELALG_POSIX)
  return false;
#else
  return true;
#endif
}

#if defined(RELALG_POSIX)
namespace {

// A child's exit status that says it ran out of the memory allowed.
constexpr int kOutOfMemoryStatus = 3;

// Closes every descriptor of the child but standard input, output, error and `keep`: the
// caller's other children's pipes, or a pipe another thread has just made, must not be held open.
void close_others(int keep) {
#if defined(__linux__) && defined(SYS_close_range)
  if (keep > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
  if (::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0) return;
#endif
  const long most = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
  for (int fd = 3; fd < most; ++fd) {
    if (fd != keep) ::close(fd);
  }
}

// The address space this process holds now, where the system says (Linux); 0 elsewhere.
uint64_t address_space_in_use() {
#if defined(__linux__)
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[64] = {};
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  uint64_t pages = 0;
  for (const char* p = buf; *p >= '0' && *p <= '9'; ++p)
    pages = pages * 10 + static_cast<uint64_t>(*p - '0');
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
#else
  return 0;
#endif
}

void limit_child(const child_limits& limits) {
  if (limits.memory_bytes > 0 && memory_can_be_limited()) {
    // On top of what the child holds from its parent: the arenas and stacks of the parent's
    // other threads, reserved but not used, grow with the number of cores.
    const uint64_t most = address_space_in_use() + limits.memory_bytes;
    const rlimit memory = {static_cast<rlim_t>(most), static_cast<rlim_t>(most)};
    ::setrlimit(RLIMIT_AS, &memory);
  }
  const auto cpu = static_cast<rlim_t>(limits.cpu_seconds);
  const rlimit processor = {cpu, cpu + 1};
  ::setrlimit(RLIMIT_CPU, &processor);
  // A job that dies has said all it can by dying: no core file.
  const rlimit none = {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  if (!limits.may_write_files) ::setrlimit(RLIMIT_FSIZE, &none);
}

[[noreturn]] void be_child(const child_limits& limits, pid_t parent, int reply,
                           const std::function<std::string()>& job) {
  // A group of its own, so that the deadline kills whatever it started too.
  ::setpgid(0, 0);
#if defined(__linux__)
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  // The caller may have died before the line above: then nothing is left to answer.
  if (::getppid() != parent) _exit(1);
  close_others(reply);
  limit_child(limits);
  std::string text;
  const int status = unless_out_of_memory(
      [&] {
        text = job();
        return 0;
      },
      [] { return kOutOfMemoryStatus; });
  if (status != 0) _exit(status);
  for (size_t at = 0; at < text.size();) {
    const long n = write_fd(reply, text.data() + at, text.size() - at);
    if (n <= 0) _exit(1);
    at += static_cast<size_t>(n);
  }
  _exit(0);
}

}  // namespace
#endif

bool start_child([[maybe_unused]] const child_limits& limits,
                 [[maybe_unused]] const std::function<std::string()>& job,
                 [[maybe_unused]] child_process& c) {
#if defined(RELALG_POSIX)
  int ends[2];
  if (::pipe(ends) != 0) return false;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  if (pid == 0) {
    ::close(ends[0]);
    be_child(limits, parent, ends[1], job);
  }
  // Set here too, so that the group is there before the deadline can come.
  ::setpgid(pid, pid);
  ::close(ends[1]);
  c.pid = pid;
  c.reply = ends[0];
  return true;
#else
  return false;
#endif
}

int wait_for_input([[maybe_unused]] const std::vector<int>& fds, [[maybe_unused]] int milliseconds,
                   std::vector<char>& ready) {
  ready.assign(fds.size(), 0);
#if defined(RELALG_POSIX)
  std::vector<pollfd> watched;
  watched.reserve(fds.size());
  for (const int fd : fds)
    watched.push_back({fd, POLLIN, 0});
  const int n = ::poll(watched.data(), watched.size(), milliseconds);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  for (size_t k = 0; k < fds.size(); ++k)
    ready[k] = watched[k].revents != 0;
  return n;
#else
  return -1;
#endif
}

void kill_child([[maybe_unused]] const child_process& c) {
#if defined(RELALG_POSIX)
  ::kill(-c.pid, SIGKILL);
  ::kill(c.pid, SIGKILL);
#endif
}

child_exit reap_child([[maybe_unused]] const child_process& c) {
#if defined(RELALG_POSIX)
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return child_exit::clean;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryStatus)
    return child_exit::out_of_memory;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return child_exit::cpu_limit;
#endif
  return child_exit::other;
}

// ---- Threads and memory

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

#if defined(__wasi__)
struct background_task::thread {};
#else
struct background_task::thread {
  std::jthread running;
};
#endif

background_task::background_task() = default;

background_task::~background_task() {
  wait();
}

void background_task::start([[maybe_unused]] std::function<void()> job) {
#if !defined(__wasi__)
  wait();
  // The job only makes later work faster: when no thread can start for it, it is left out.
  try {
    thread_ = std::make_unique<thread>(thread{std::jthread(std::move(job))});
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
#endif
}

void background_task::wait() {
  thread_.reset();  // a std::jthread joins as it goes
}

#if defined(__linux__)
namespace {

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

}  // namespace
#endif

void large_page_hint([[maybe_unused]] void* p, [[maybe_unused]] size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole large pages inside the buffer can be backed by one.
  const page_span s = whole_pages(p, n, uintptr_t{2} << 20);
  if (s.size > 0) madvise(s.start, s.size, MADV_HUGEPAGE);
#endif
}

void release_pages([[maybe_unused]] void* p, [[maybe_unused]] size_t n) {
#if defined(__linux__)
  const page_span s = whole_pages(p, n, 4096);
  if (s.size > 0) madvise(s.start, s.size, MADV_DONTNEED);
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
