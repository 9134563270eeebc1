#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif
#if !defined(_WIN32) && !defined(__wasi__)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>
#if !defined(__wasi__)
#include <filesystem>
#include <system_error>
#endif

namespace relalg {

namespace {

// Writes part of [p, p + n) to standard error: how much, or -1 on a failure worth no retry.
long write_some(const char* p, size_t n) {
#ifdef _WIN32
  // In binary mode, so that a line ends in the same single byte as everywhere else.
  static const int binary = _setmode(2, _O_BINARY);
  (void)binary;
  const int written = _write(2, p, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
  return written > 0 ? written : -1;
#else
  for (;;) {
    const ssize_t written = ::write(STDERR_FILENO, p, n);
    if (written >= 0) return static_cast<long>(written);
    if (errno != EINTR) return -1;
  }
#endif
}

#ifdef __linux__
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
#endif

}  // namespace

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const long n = write_some(text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void binary_standard_streams() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

bool read_file(const char* path, std::string& text) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  // Room for the whole file at once, where its size is known (a regular file), faulted in on
  // another core while the file is read straight into it.
  struct stat st;
  if (stat(path, &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG && st.st_size > 0) {
    const size_t at = text.size();
    // Only where size_t is narrower than a file's size (32 bits) can a file be too large to
    // hold: then it cannot be read to its end.
    if (static_cast<uintmax_t>(st.st_size) > text.max_size() - at) {
      std::fclose(f);
      return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    text.reserve(at + size);
    large_page_hint(text.data(), text.capacity());
    background_task populating;
    prefault_in_background(populating, text.data() + at, size);
    text.resize(at + size);
    text.resize(at + std::fread(text.data() + at, 1, size, f));
  }
  // The rest: all of a file of unknown size, or what a growing file has gained meanwhile.
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
  const bool complete = std::ferror(f) == 0;
  std::fclose(f);
  return complete;
}

bool replace_file(const char* path, std::string_view text) {
  const std::string beside = std::string(path) + ".part";
  std::FILE* f = std::fopen(beside.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  bool renamed = false;
  if (std::fclose(f) == 0 && written) {
#if defined(__wasi__)
    renamed = std::rename(beside.c_str(), path) == 0;
#else
    // Windows' rename fails where the target exists; the library's replaces it everywhere.
    std::error_code ec;
    std::filesystem::rename(beside, path, ec);
    renamed = !ec;
#endif
  }
  if (!renamed) std::remove(beside.c_str());
  return renamed;
}

#if defined(__wasi__)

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

#else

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

#endif

void pause_through_shell() {
#if !defined(__wasi__)
  [[maybe_unused]] const int ignored = std::system("PAUSE");
#endif
}

bool run_with_time_limit(double seconds, const std::function<std::string()>& job,
                         std::string& out) {
#if defined(_WIN32) || defined(__wasi__)
  (void)seconds;
  out = job();
  return true;
#else
  int ends[2];
  if (pipe(ends) != 0) {
    out = job();
    return true;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    out = job();
    return true;
  }
  if (child == 0) {
    close(ends[0]);
    const std::string text = job();
    for (size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(ends[1], text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(1);
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(ends[1]);
  out.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool in_time = true;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      in_time = false;
      break;
    }
    pollfd p = {ends[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buf[1 << 14];
    const ssize_t n = ::read(ends[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child has written all and closed its end
    out.append(buf, static_cast<size_t>(n));
  }
  close(ends[0]);
  if (!in_time) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return in_time;
#endif
}

unsigned hardware_threads() {
#if defined(__wasi__)
  return 1;
#else
  return std::max(1u, std::thread::hardware_concurrency());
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
  {
    std::vector<std::jthread> others;
    others.reserve(n - 1);
    for (size_t t = 1; t < n; ++t) {
      others.emplace_back([&job, &failures, t] {
        try {
          job(t);
        } catch (...) {
          failures[t] = std::current_exception();
        }
      });
    }
    job(0);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
#endif
}

void background_task::start([[maybe_unused]] std::function<void()> job) {
#if !defined(__wasi__)
  wait();
  thread_ = std::jthread(std::move(job));
#endif
}

void background_task::wait() {
#if !defined(__wasi__)
  if (thread_.joinable()) thread_.join();
#endif
}

void large_page_hint([[maybe_unused]] void* p, [[maybe_unused]] size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole large pages inside the buffer can be backed by one.
  const page_span s = whole_pages(p, n, uintptr_t{2} << 20);
  if (s.size > 0) madvise(s.start, s.size, MADV_HUGEPAGE);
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
