#include "platform_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace relalg {
namespace {

// One answer never costs the class: a job that runs out of memory, dies or runs past its time
// costs only its own run, and says which.
TEST(RunLimited, AJobThatDiesCostsOnlyItself) {
  job_limits limits;
  limits.seconds = 20;
  limits.memory_bytes = uint64_t{256} << 20;
  std::string out = "before";
  EXPECT_EQ(run_limited(
                limits, [] { return std::string("fine"); }, out),
            job_end::done);
  EXPECT_EQ(out, "fine");
  EXPECT_EQ(run_limited(
                limits,
                [] {
                  std::raise(SIGKILL);
                  return std::string("never");
                },
                out),
            job_end::failed);
  EXPECT_EQ(out, "");
  if (memory_can_be_limited()) {
    EXPECT_EQ(run_limited(
                  limits,
                  [] {
                    std::vector<std::string> hoard;
                    for (;;)
                      hoard.emplace_back(size_t{1} << 20, 'x');
                    return std::string("never");
                  },
                  out),
              job_end::out_of_memory);
  }
  limits.seconds = 0.3;
  EXPECT_EQ(run_limited(
                limits,
                [] {
                  std::this_thread::sleep_for(std::chrono::seconds(60));
                  return std::string("late");
                },
                out),
            job_end::timed_out);
}

// A grader's question must not hang the class: a job past its time is stopped, one within it
// gives what it returns, and nothing the job changes reaches the caller but its text.
TEST(RunWithTimeLimit, StopsAJobPastItsTimeAndKeepsTheTextOfOneWithinIt) {
  std::string out = "before";
  int changed = 0;
  EXPECT_FALSE(run_with_time_limit(
      0.2,
      [] {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return std::string("late");
      },
      out));
  EXPECT_TRUE(run_with_time_limit(
      60,
      [&] {
        changed = 1;
        return std::string(100000, 'x') + "in time";
      },
      out));
  EXPECT_EQ(out, std::string(100000, 'x') + "in time");
  EXPECT_EQ(changed, 0);
}

// A job writes no file unless its limits let it (the language server's Run writes the report;
// a grader's answer writes nothing).
TEST(RunLimited, AJobWritesAFileOnlyWhereItsLimitsLetIt) {
  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) / ("written." + std::to_string(getpid()));
  const auto write_it = [&file] {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) return std::string("no file");
    const bool whole = std::fputs("report\n", f) >= 0;
    return std::fclose(f) == 0 && whole ? std::string("written") : std::string("cut");
  };
  std::string out;
  job_limits limits;
  limits.seconds = 20;
  EXPECT_NE(run_limited(limits, write_it, out), job_end::done);
  limits.may_write_files = true;
  EXPECT_EQ(run_limited(limits, write_it, out), job_end::done);
  EXPECT_EQ(out, "written");
  std::filesystem::remove(file);
}

// The time of now on the clock every process shares, in microseconds.
long long now_microseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A pool runs more jobs than it has slots, never more than its slots at once, and each job's end
// reaches the calling thread once, whatever it was: a job that dies or runs past its time costs
// only itself, and the jobs after it run.
TEST(RunPool, RunsEveryJobOnceWithinItsSlotsAndSaysHowEachEnded) {
  enum class kind { quick, dies, hangs };
  const std::vector<kind> jobs = {kind::quick, kind::dies,  kind::quick, kind::hangs,
                                  kind::quick, kind::quick, kind::quick, kind::quick};
  constexpr size_t kSlots = 2;
  job_limits limits;
  limits.seconds = 3;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> calls(jobs.size(), 0);
  std::vector<job_end> ends(jobs.size(), job_end::failed);
  // Each quick job's run, [start, end] on the clock every process shares.
  std::vector<std::pair<long long, long long>> runs;
  run_pool(
      jobs.size(), kSlots, limits,
      [&jobs](size_t i) {
        const long long start = now_microseconds();
        if (jobs[i] == kind::dies) std::raise(SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(jobs[i] == kind::hangs ? 60000 : 50));
        return std::to_string(start) + " " + std::to_string(now_microseconds());
      },
      [&](size_t i, job_end end, std::string text) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        ++calls[i];
        ends[i] = end;
        if (end == job_end::done) {
          long long start = 0, stop = 0;
          ASSERT_EQ(std::sscanf(text.c_str(), "%lld %lld", &start, &stop), 2) << text;
          runs.emplace_back(start, stop);
        } else {
          EXPECT_EQ(text, "") << i;
        }
      });
  for (size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(calls[i], 1) << i;
    const job_end expected = jobs[i] == kind::quick  ? job_end::done
                             : jobs[i] == kind::dies ? job_end::failed
                                                     : job_end::timed_out;
    EXPECT_EQ(ends[i], expected) << i;
  }
  // No moment at which more jobs ran than there are slots: at each run's start, count the runs
  // under way.
  for (const auto& run : runs) {
    const long long start = run.first;
    const auto under_way = std::count_if(runs.begin(), runs.end(), [start](const auto& r) {
      return r.first <= start && start < r.second;
    });
    EXPECT_LE(static_cast<size_t>(under_way), kSlots);
  }
}

// A caller that is asked to stop (the language server, when the editor cancels) ends the jobs
// under way at once and starts none of the others.
TEST(RunPool, AStopEndsTheJobsUnderWayAndStartsNoOther) {
  std::atomic<bool> stop{false};
  job_limits limits;
  limits.seconds = 60;
  limits.stop = &stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  std::vector<job_end> ends;
  const auto began = std::chrono::steady_clock::now();
  run_pool(
      5, 2, limits,
      [](size_t) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return std::string("late");
      },
      [&ends](size_t, job_end end, std::string) { ends.push_back(end); });
  EXPECT_EQ(ends, std::vector<job_end>(5, job_end::stopped));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
}

}  // namespace
}  // namespace relalg
