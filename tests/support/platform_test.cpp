#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform_files.h"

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

// A fresh folder for one test, removed with it.
class ReplacementFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/relalg-replace-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      out.insert(e.path().filename().string());
    return out;
  }

  std::filesystem::path dir_;
};

// Until commit() the target keeps its old bytes (or stays absent); after it, the target holds
// the new bytes whole, keeps its permissions, stays a link where it was one, and no other file
// is left in the folder.
TEST_F(ReplacementFileTest, ReplacesTheTargetOnlyWhenCommitted) {
  struct {
    const char* name;
    const char* old;  // nullptr: no file there before
    mode_t mode;
    bool link;  // the target is a link to "real.txt"
  } cases[] = {
      {"new file", nullptr, 0, false},
      {"existing file", "old\n", 0640, false},
      {"read-only for others", "old\n", 0604, false},
      {"link", "old\n", 0600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    const std::string target = path("report.txt");
    const std::string file = c.link ? path("real.txt") : target;
    if (c.old != nullptr) {
      put(file, c.old);
      chmod(file.c_str(), c.mode);
    }
    if (c.link) std::filesystem::create_symlink("real.txt", target);
    const std::set<std::string> before = names();
    const std::string report(200000, 'r');  // larger than the file's buffer
    {
      replacement_file f;
      ASSERT_TRUE(f.open(target.c_str()));
      ASSERT_TRUE(f.write("head\n"));
      ASSERT_TRUE(f.write(report));
      EXPECT_EQ(std::filesystem::exists(file), c.old != nullptr);
      if (c.old != nullptr) {
        EXPECT_EQ(bytes_of(file), c.old);
      }
      ASSERT_TRUE(f.commit()) << f.error();
    }
    EXPECT_EQ(bytes_of(file), "head\n" + report);
    EXPECT_EQ(std::filesystem::is_symlink(target), c.link);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    if (c.old != nullptr) {
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    std::set<std::string> after = before;
    after.insert(c.link ? "real.txt" : "report.txt");
    EXPECT_EQ(names(), after);
  }
}

// A file dropped before commit(), as a failed run drops it, leaves the folder as it was.
TEST_F(ReplacementFileTest, DroppedLeavesTheFolderAsItWas) {
  const std::string target = path("report.txt");
  put(target, "old\n");
  {
    replacement_file f;
    ASSERT_TRUE(f.open(target.c_str()));
    ASSERT_TRUE(f.write(std::string(100000, 'x')));
    ASSERT_TRUE(f.finish());  // on disk, not yet in place
  }
  EXPECT_EQ(bytes_of(target), "old\n");
  EXPECT_EQ(names(), std::set<std::string>{"report.txt"});
}

// A descriptor's name is written as a stream: a file opened for appending is appended to.
TEST_F(ReplacementFileTest, WritesADescriptorsNameAsAStream) {
  const std::string log = path("log.txt");
  put(log, "earlier\n");
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const std::string name = "/dev/fd/" + std::to_string(fd);
  replacement_file f;
  ASSERT_TRUE(f.open(name.c_str()));
  ASSERT_TRUE(f.write("report\n"));
  ASSERT_TRUE(f.commit()) << f.error();
  ::close(fd);
  EXPECT_EQ(bytes_of(log), "earlier\nreport\n");
  EXPECT_EQ(names(), std::set<std::string>{"log.txt"});
}

// Where nothing can be written, open() says why and creates nothing.
TEST_F(ReplacementFileTest, SaysWhyItCannotOpen) {
  struct {
    std::string target;
    int error;
  } cases[] = {
      {dir_.string(), EISDIR},
      {path("missing/report.txt"), ENOENT},
  };
  for (const auto& c : cases) {
    replacement_file f;
    EXPECT_FALSE(f.open(c.target.c_str())) << c.target;
    EXPECT_EQ(f.error(), c.error) << c.target;
  }
  EXPECT_TRUE(names().empty());
}

// Where no new file can be made beside the target (a read-only folder holding a writable file),
// the target is written in place; held, it keeps its old bytes until the text is whole.
TEST_F(ReplacementFileTest, WritesInPlaceWhereNoNewFileCanBeMade) {
  if (geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root";
  const std::string target = path("report.txt");
  put(target, "old\n");
  chmod(dir_.c_str(), 0555);
  for (const bool hold : {false, true}) {
    replacement_file f;
    ASSERT_TRUE(f.open(target.c_str(), hold));
    ASSERT_TRUE(f.write("new\n"));
    EXPECT_EQ(bytes_of(target), hold ? "old\n" : "") << "held: " << hold;
    ASSERT_TRUE(f.commit()) << f.error();
    EXPECT_EQ(bytes_of(target), "new\n") << "held: " << hold;
    put(target, "old\n");
  }
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(names(), std::set<std::string>{"report.txt"});
}

// A grader's results file is whole or not at all: where no new file can be made beside it, it is
// not written in place either.
TEST_F(ReplacementFileTest, BesideOnlyLeavesTheTargetWhereNoNewFileCanBeMade) {
  if (geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root";
  const std::string target = path("results.json");
  put(target, "old\n");
  chmod(dir_.c_str(), 0555);
  int err = 0;
  EXPECT_FALSE(replace_file(target.c_str(), "new\n", &err, true));
  EXPECT_EQ(err, EACCES);
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(bytes_of(target), "old\n");
  EXPECT_EQ(names(), std::set<std::string>{"results.json"});
}

// A grader reads only what a student put there as a plain file: a link is not followed, a FIFO
// never blocks, a file past the limit is not read.
TEST_F(ReplacementFileTest, ReadPlainFileReadsOnlyARegularFileWithinItsLimit) {
  put(path("q1.txt"), "project(R, a)\n");
  symlink("/etc/passwd", path("link.txt").c_str());
  mkfifo(path("fifo.txt").c_str(), 0600);
  mkdir(path("folder.txt").c_str(), 0755);
  put(path("big.txt"), std::string(101, 'x'));
  const struct {
    const char* name;
    plain_file what;
    std::string text;
  } cases[] = {
      {"q1.txt", plain_file::read, "project(R, a)\n"},
      {"none.txt", plain_file::missing, ""},
      {"link.txt", plain_file::link, ""},
      {"fifo.txt", plain_file::special, ""},
      {"folder.txt", plain_file::folder, ""},
      {"big.txt", plain_file::too_large, ""},
  };
  for (const auto& c : cases) {
    std::string text = "before";
    int err = 0;
    EXPECT_EQ(read_plain_file(path(c.name).c_str(), 100, text, err), c.what) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
  if (geteuid() != 0) {
    chmod(path("q1.txt").c_str(), 0);
    std::string text;
    int err = 0;
    EXPECT_EQ(read_plain_file(path("q1.txt").c_str(), 100, text, err), plain_file::unreadable);
    EXPECT_EQ(err, EACCES);
  }
}

// The system calls under the readers and the replacement, asked directly: a link is told apart
// unless followed, opening one for a plain read refuses it (a link put in place after the name
// was asked about), and a FIFO with no writer opens at once instead of blocking the run.
using SystemCallsTest = ReplacementFileTest;
TEST_F(SystemCallsTest, PathFactsAndOpenUnfollowedTellLinksAndNeverBlock) {
  put(path("plain.txt"), "abc");
  symlink("plain.txt", path("link.txt").c_str());
  mkfifo(path("fifo.txt").c_str(), 0600);
  mkdir(path("folder").c_str(), 0755);
  const struct {
    const char* name;
    file_kind unfollowed;
    file_kind followed;
    int open_error;  // 0: opens
  } cases[] = {
      {"plain.txt", file_kind::regular, file_kind::regular, 0},
      {"link.txt", file_kind::link, file_kind::regular, ELOOP},
      {"fifo.txt", file_kind::other, file_kind::other, 0},
      {"folder", file_kind::folder, file_kind::folder, 0},
      {"none.txt", file_kind::missing, file_kind::missing, ENOENT},
  };
  for (const auto& c : cases) {
    for (const bool follow : {false, true}) {
      file_facts facts;
      const file_kind want = follow ? c.followed : c.unfollowed;
      EXPECT_EQ(path_facts(path(c.name).c_str(), follow, facts), want != file_kind::missing)
          << c.name << " followed: " << follow;
      if (want != file_kind::missing) {
        EXPECT_EQ(facts.kind, want) << c.name;
      }
    }
    errno = 0;
    const int fd = open_unfollowed(path(c.name).c_str());
    EXPECT_EQ(fd < 0 ? errno : 0, c.open_error) << c.name;
    if (fd >= 0) close_fd(fd);
  }
  file_facts facts;
  ASSERT_TRUE(path_facts(path("plain.txt").c_str(), false, facts));
  EXPECT_EQ(facts.size, 3u);
}

// Writing to a path goes where its links lead, a relative link read from the link's own folder,
// and stops at a descriptor's name, whose descriptor it gives.
TEST_F(SystemCallsTest, WriteTargetFollowsLinksAndStopsAtADescriptorsName) {
  mkdir(path("sub").c_str(), 0755);
  symlink("sub/middle", path("first").c_str());
  symlink("last.txt", path("sub/middle").c_str());
  symlink("/dev/stdout", path("out").c_str());
  symlink("/dev/fd/7", path("seven").c_str());
  const struct {
    std::string path;
    std::string target;
    int named;
  } cases[] = {
      {path("first"), path("sub/last.txt"), -1},
      {path("plain.txt"), path("plain.txt"), -1},
      {path("out"), "/dev/stdout", 1},
      {path("seven"), "/dev/fd/7", 7},
      {"/proc/self/fd/12", "/proc/self/fd/12", 12},
      {"/dev/fd/x", "/dev/fd/x", -1},
  };
  for (const auto& c : cases) {
    int named = -2;
    EXPECT_EQ(write_target(c.path.c_str(), named), c.target) << c.path;
    EXPECT_EQ(named, c.named) << c.path;
  }
}

}  // namespace
}  // namespace relalg
