// Jobs in child processes under limits, started and watched from one thread, portable on the
// primitives of platform.h.
#include "platform_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace relalg {

namespace {

using clock = std::chrono::steady_clock;

// More than any answer a job gives: past it the child is stopped as broken.
constexpr size_t kMostReply = size_t{64} << 20;
// How often a caller's stop flag is looked at while jobs run.
constexpr int kStopPollMilliseconds = 20;

// A job running in a child, as its parent sees it.
struct child {
  size_t job = 0;
  child_process process;
  clock::time_point deadline;
  std::string out;
};

// Starts job `i` in a child; false when none could be made (no pipe, no process).
bool start_job(const job_limits& limits, size_t i, const std::function<std::string(size_t)>& job,
               child& c) {
  child_limits set;
  set.memory_bytes = limits.memory_bytes;
  set.cpu_seconds = static_cast<uint64_t>(std::ceil(std::max(limits.seconds, 0.0))) + 1;
  set.may_write_files = limits.may_write_files;
  if (!start_child(
          set, [&job, i] { return job(i); }, c.process))
    return false;
  c.job = i;
  c.deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                  std::chrono::duration<double>(std::max(limits.seconds, 0.0)));
  return true;
}

// Reads what the child has written: nothing when it is not over yet, `done` once it has closed
// its end (written all, or died), `failed` past the most a reply may hold.
bool read_reply(child& c, job_end& end) {
  char buf[1 << 14];
  const long n = read_fd(c.process.reply, buf, sizeof buf);
  if (n < 0 && errno == EAGAIN) return false;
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
job_end end_job(child& c, job_end end) {
  close_fd(c.process.reply);
  c.process.reply = -1;
  if (end != job_end::done) kill_child(c.process);
  const child_exit exit = reap_child(c.process);
  if (end == job_end::done && exit != child_exit::clean) {
    end = exit == child_exit::out_of_memory ? job_end::out_of_memory
          : exit == child_exit::cpu_limit   ? job_end::cpu_limit
                                            : job_end::failed;
  }
  if (end != job_end::done) c.out.clear();
  return end;
}

// How long a wait may last: until the nearest deadline, and no longer than the stop flag allows.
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

// Where there are no children: each job in this process, one after another.
void run_here(size_t n, const job_limits& limits, const std::function<std::string(size_t)>& job,
              const std::function<void(size_t, job_end, std::string)>& finished) {
  for (size_t i = 0; i < n; ++i) {
    if (limits.stop != nullptr && limits.stop->load()) {
      finished(i, job_end::stopped, std::string());
    } else {
      finished(i, job_end::done, job(i));
    }
  }
}

}  // namespace

void run_pool(size_t n, size_t slots, const job_limits& limits,
              const std::function<std::string(size_t)>& job,
              const std::function<void(size_t, job_end, std::string)>& finished) {
  if (!children_supported()) {
    run_here(n, limits, job, finished);
    return;
  }
  slots = std::max<size_t>(slots, 1);
  std::vector<child> running;
  running.reserve(std::min(slots, n));
  std::vector<int> watched;
  std::vector<char> ready;
  std::vector<child> going_on;
  std::vector<std::pair<child, job_end> > ended;
  size_t next = 0;
  while (next < n || !running.empty()) {
    if (limits.stop != nullptr && limits.stop->load()) {
      for (child& c : running) {
        end_job(c, job_end::stopped);
        finished(c.job, job_end::stopped, std::string());
      }
      for (; next < n; ++next)
        finished(next, job_end::stopped, std::string());
      return;
    }
    while (next < n && running.size() < slots) {
      child c;
      if (start_job(limits, next, job, c)) {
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
      watched.push_back(c.process.reply);
    const int got =
        wait_for_input(watched, wait_milliseconds(running, limits.stop != nullptr), ready);
    const bool broken = got < 0;
    const clock::time_point now = clock::now();
    for (size_t k = 0; k < running.size(); ++k) {
      child& c = running[k];
      job_end end = job_end::done;
      bool over = broken;
      if (broken) {
        end = job_end::failed;
      } else if (got > 0 && ready[k] != 0) {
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
      const job_end how = end_job(c, end);
      finished(c.job, how, std::move(c.out));
    }
    ended.clear();
  }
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
