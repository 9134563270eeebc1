// Jobs run in child processes under limits of time, memory and processor time, so that a job
// that grows without bound, dies or hangs costs only itself: one job (`run_limited`) or many, a
// few at a time, from the calling thread alone (`run_pool`), which starts no thread, so that no
// lock another thread holds is copied into a child. Where there are no child processes (Windows,
// WASI) the jobs run in the calling process, one after another, without limits. Portable on the
// primitives of platform.h, which this header brings in (memory_can_be_limited among them).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform.h"

namespace relalg {

// How a job run in a child ended.
enum class job_end {
  done,           // it returned in time, and its text is what it returned
  timed_out,      // past its time: stopped
  out_of_memory,  // it ran out of the memory allowed
  cpu_limit,      // it used up the processor time allowed
  failed,         // it died otherwise (a signal, a crash), gave no whole answer, or never started
  stopped,        // the caller's `stop` turned true first
};

// The limits of a job run in a child.
struct job_limits {
  // Wall-clock time from the job's start: at it, the child's process group is killed. Processor
  // time is this, rounded up, plus one.
  double seconds = 10;
  // The address space the job may add to what its process holds when it starts (0: no limit).
  uint64_t memory_bytes = 0;
  // Unless set, the job can write no file (a file size limit of 0).
  bool may_write_files = false;
  // Borrowed, may be null: looked at every few milliseconds, and once true every job still
  // running is killed and none is started, each ending `stopped`.
  const std::atomic<bool>* stop = nullptr;
};

// Runs job(0), ..., job(n - 1), each in a child process of its own process group under
// `limits`, at most `slots` at once, and calls finished(i, end, text) on the calling thread as
// job i ends, in the order they end; `text` is what the job returned where it is `done`, else
// empty. A child dies with the calling thread (on Linux), leaves no core file and has only
// standard input, output and error of the caller's descriptors. A job that cannot start while
// others run waits for one of them to end; one that cannot start alone ends `failed`. The
// caller flushes its own streams first: a child ends without writing their buffers.
void run_pool(size_t n, size_t slots, const job_limits& limits,
              const std::function<std::string(size_t)>& job,
              const std::function<void(size_t, job_end, std::string)>& finished);

// Runs `job` alone in a child under `limits` (see run_pool), sets `out` to what it returned
// where it is `done` (else empty), and says how it ended.
job_end run_limited(const job_limits& limits, const std::function<std::string()>& job,
                    std::string& out);

// Runs `job` and sets `out` to what it returns, unless that takes longer than `seconds`: then the
// run is stopped and the answer is false. Where a run cannot be stopped from outside (Windows,
// WASI), `job` runs to its end and the answer is true. On POSIX systems the job runs in a child
// process, so nothing it changes is seen afterwards but `out`.
bool run_with_time_limit(double seconds, const std::function<std::string()>& job, std::string& out);

}  // namespace relalg
