#include "platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace relalg {
namespace {

// Every job runs once, whatever the count; a job's exception reaches the caller only after every
// other job has ended (the caller may then release what they use), and of several the lowest
// job's. The jobs that do not throw take a while, so that a runner that throws before joining
// them is caught.
TEST(RunInParallel, RunsEveryJobOnceAndCarriesTheLowestFailureBack) {
  struct {
    size_t jobs;
    std::set<size_t> failing;
    std::string thrown;  // empty: none
  } cases[] = {
      {0, {}, ""},       {1, {}, ""},          {4, {}, ""},          {1, {0}, "job 0"},
      {3, {2}, "job 2"}, {4, {1, 3}, "job 1"}, {3, {0, 2}, "job 0"},
  };
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> runs(c.jobs);
    std::vector<std::atomic<bool>> ended(c.jobs);
    std::string thrown;
    try {
      run_in_parallel(c.jobs, [&](size_t i) {
        ++runs[i];
        if (c.failing.count(i) != 0) throw std::runtime_error("job " + std::to_string(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended[i] = true;
      });
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    EXPECT_EQ(thrown, c.thrown) << c.jobs << " jobs";
    for (size_t i = 0; i < c.jobs; ++i) {
      EXPECT_EQ(runs[i], 1) << "job " << i << " of " << c.jobs;
      EXPECT_EQ(ended[i], c.failing.count(i) == 0) << "job " << i << " of " << c.jobs;
    }
  }
}

// A second job starts once the first has ended, and the task's end waits for the last one.
TEST(BackgroundTask, RunsItsJobsOneAfterAnotherAndWaitsForTheLast) {
  std::vector<int> order;
  {
    background_task task;
    task.start([&order] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      order.push_back(1);
    });
    task.start([&order] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      order.push_back(2);
    });
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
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

}  // namespace
}  // namespace relalg
