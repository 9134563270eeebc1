// Jobs in child processes under limits, started and watched from one thread.
#include "platform_process.h"

#if !defined(_WIN32) && !defined(__wasi__)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform_threads.h"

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

bool memory_can_be_limited() {
#if defined(RELALG_SANITIZED) || defined(_WIN32) || defined(__wasi__)
  return false;
#else
  return true;
#endif
}

#if !defined(_WIN32) && !defined(__wasi__)
namespace {

using clock = std::chrono::steady_clock;

// A child's exit status that says it ran out of the memory allowed.
constexpr int kOutOfMemoryStatus = 3;
// More than any answer a job gives: past it the child is stopped as broken.
constexpr size_t kMostReply = size_t{64} << 20;
// How often a caller's stop flag is looked at while jobs run.
constexpr int kStopPollMilliseconds = 20;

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
#ifdef __linux__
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

// The limits a child sets on itself before it runs its job.
void limit_child(const job_limits& limits) {
  if (limits.memory_bytes > 0 && memory_can_be_limited()) {
    // On top of what the child holds from its parent: the arenas and stacks of the parent's
    // other threads, reserved but not used, grow with the number of cores.
    const uint64_t most = address_space_in_use() + limits.memory_bytes;
    const rlimit memory = {static_cast<rlim_t>(most), static_cast<rlim_t>(most)};
    ::setrlimit(RLIMIT_AS, &memory);
  }
  const auto cpu = static_cast<rlim_t>(std::ceil(std::max(limits.seconds, 0.0))) + 1;
  const rlimit processor = {cpu, cpu + 1};
  ::setrlimit(RLIMIT_CPU, &processor);
  // A job that dies has said all it can by dying: no core file.
  const rlimit none = {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  if (!limits.may_write_files) ::setrlimit(RLIMIT_FSIZE, &none);
}

// The child's side: limits set, the job run, its text written to `reply`, and the end.
[[noreturn]] void be_child(const job_limits& limits, pid_t parent, int reply,
                           const std::function<std::string()>& job) {
  // A group of its own, so that the deadline kills whatever it started too.
  ::setpgid(0, 0);
#ifdef __linux__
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
    const ssize_t n = ::write(reply, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(1);
    at += static_cast<size_t>(n);
  }
  _exit(0);
}

// A job running in a child, as its parent sees it.
struct child {
  size_t job = 0;
  pid_t pid = -1;
  int reply = -1;  // the read end of the child's pipe
  clock::time_point deadline;
  std::string out;
};

// Starts job `i` in a child; false when none could be made (no pipe, no process).
bool start_child(const job_limits& limits, size_t i, const std::function<std::string(size_t)>& job,
                 child& c) {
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
    be_child(limits, parent, ends[1], [&job, i] { return job(i); });
  }
  // Set here too, so that the group is there before the deadline can come.
  ::setpgid(pid, pid);
  ::close(ends[1]);
  c.job = i;
  c.pid = pid;
  c.reply = ends[0];
  c.deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                  std::chrono::duration<double>(std::max(limits.seconds, 0.0)));
  return true;
}

// Reads what the child has written: nothing when it is not over yet, `done` once it has closed
// its end (written all, or died), `failed` past the most a reply may hold.
bool read_reply(child& c, job_end& end) {
  char buf[1 << 14];
  const ssize_t n = ::read(c.reply, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {
    end = job_end::done;
    return true;
  }
  if (c.out.size() + static_cast<size_t>(n) > kMostReply) {
    end = job_end::failed;
    return true;
  }
  c.out.append(buf, static_cast<size_t>(n));
  return false;
}

// Stops the child unless it is `done`, reaps it, and says how it ended; `c.out` is left empty
// unless that is `done`.
job_end end_child(child& c, job_end end) {
  ::close(c.reply);
  c.reply = -1;
  // The whole group, whatever the job started with it, and before the child is reaped, while its
  // number cannot name another process.
  if (end != job_end::done) {
    ::kill(-c.pid, SIGKILL);
    ::kill(c.pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (end == job_end::done && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryStatus) {
      end = job_end::out_of_memory;
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
      end = job_end::cpu_limit;
    } else {
      end = job_end::failed;
    }
  }
  if (end != job_end::done) c.out.clear();
  return end;
}

// How long poll may wait: until the nearest deadline, and no longer than the stop flag allows.
int wait_milliseconds(const std::vector<child>& running, bool stoppable) {
  const clock::time_point now = clock::now();
  clock::time_point nearest = running.front().deadline;
  for (const child& c : running)
    nearest = std::min(nearest, c.deadline);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - now).count();
  long long wait = std::clamp<long long>(left, 0, 1000);
  if (stoppable) wait = std::min<long long>(wait, kStopPollMilliseconds);
  return static_cast<int>(wait);
}

}  // namespace
#endif

void run_pool(size_t n, size_t slots, const job_limits& limits,
              const std::function<std::string(size_t)>& job,
              const std::function<void(size_t, job_end, std::string)>& finished) {
  const auto stop_asked = [&limits] { return limits.stop != nullptr && limits.stop->load(); };
#if defined(_WIN32) || defined(__wasi__)
  (void)slots;
  for (size_t i = 0; i < n; ++i) {
    if (stop_asked()) {
      finished(i, job_end::stopped, std::string());
    } else {
      finished(i, job_end::done, job(i));
    }
  }
#else
  slots = std::max<size_t>(slots, 1);
  std::vector<child> running;
  running.reserve(std::min(slots, n));
  std::vector<pollfd> watched;
  std::vector<child> going_on;
  std::vector<std::pair<child, job_end> > ended;
  size_t next = 0;
  while (next < n || !running.empty()) {
    if (stop_asked()) {
      for (child& c : running) {
        end_child(c, job_end::stopped);
        finished(c.job, job_end::stopped, std::string());
      }
      for (; next < n; ++next)
        finished(next, job_end::stopped, std::string());
      return;
    }
    while (next < n && running.size() < slots) {
      child c;
      if (start_child(limits, next, job, c)) {
        running.push_back(std::move(c));
        ++next;
        continue;
      }
      // Too many processes or descriptors, or too little memory: a child that ends may free
      // what the next one needs. With none running, this job cannot run at all.
      if (!running.empty()) break;
      finished(next++, job_end::failed, std::string());
    }
    if (running.empty()) continue;

    watched.clear();
    for (const child& c : running)
      watched.push_back({c.reply, POLLIN, 0});
    const int ready =
        ::poll(watched.data(), watched.size(), wait_milliseconds(running, limits.stop != nullptr));
    const bool broken = ready < 0 && errno != EINTR && errno != EAGAIN;
    const clock::time_point now = clock::now();
    for (size_t k = 0; k < running.size(); ++k) {
      child& c = running[k];
      job_end end = job_end::done;
      bool over = broken;
      if (broken) {
        end = job_end::failed;
      } else if (ready > 0 && watched[k].revents != 0) {
        over = read_reply(c, end);
      }
      if (!over && now >= c.deadline) {
        over = true;
        end = job_end::timed_out;
      }
      if (over) {
        ended.emplace_back(std::move(c), end);
      } else {
        going_on.push_back(std::move(c));
      }
    }
    running.swap(going_on);
    going_on.clear();
    for (auto& [c, end] : ended) {
      const job_end how = end_child(c, end);
      finished(c.job, how, std::move(c.out));
    }
    ended.clear();
  }
#endif
}

job_end run_limited(const job_limits& limits, const std::function<std::string()>& job,
                    std::string& out) {
  job_end how = job_end::failed;
  out.clear();
  run_pool(
      1, 1, limits, [&job](size_t) { return job(); },
      [&](size_t, job_end end, std::string text) {
        how = end;
        out = std::move(text);
      });
  return how;
}

bool run_with_time_limit(double seconds, const std::function<std::string()>& job,
                         std::string& out) {
  job_limits limits;
  limits.seconds = seconds;
  return run_limited(limits, job, out) != job_end::timed_out;
}

}  // namespace relalg
