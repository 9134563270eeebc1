// The relalg-check driver: arguments, the input file, the findings, the exit status.
#include <cstdio>
#if !defined(__wasi__)
#include <filesystem>
#endif
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "check_input.h"
#include "finding.h"
#include "platform.h"

namespace {

constexpr int kNothingFound = 0;
constexpr int kFound = 1;
constexpr int kCannotRun = 2;

// What relalg would do with OUTPUT, told before it does it. (Not in a WebAssembly build, which
// has no file system of its own to ask.)
void check_output([[maybe_unused]] const char* input, [[maybe_unused]] const char* output,
                  [[maybe_unused]] std::string& out, [[maybe_unused]] bool& found) {
#if !defined(__wasi__)
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(output);
  if (fs::exists(path, ec) && fs::equivalent(input, path, ec)) {
    relalg::format_file_finding(out, output, relalg::severity::warning,
                                "this is the input file: relalg replaces it with the report");
    found = true;
    return;
  }
  if (fs::is_directory(path, ec)) {
    relalg::format_file_finding(out, output, relalg::severity::error,
                                "this is a folder: relalg cannot write the report there and "
                                "exits with status 255");
    found = true;
    return;
  }
  const fs::path folder = path.parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    relalg::format_file_finding(out, output, relalg::severity::error,
                                "the folder " + relalg::quoted(folder.string()) +
                                    " does not exist: relalg cannot create the report and "
                                    "exits with status 255");
    found = true;
  }
#endif
}

int run(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "relalg-check " RELALG_VERSION "\n";
    return kNothingFound;
  }
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: relalg-check INPUT [OUTPUT]\n";
    return kCannotRun;
  }
  std::string input;
  if (!relalg::read_file(argv[1], input)) {  // as relalg reads it
    std::cerr << "relalg-check: cannot read " << argv[1] << "\n";
    return kCannotRun;
  }
  const std::vector<relalg::finding> findings = relalg::check_input(input);
  std::string out = relalg::format_findings(argv[1], input, findings);
  bool found = !findings.empty();
  if (argc == 3) check_output(argv[1], argv[2], out, found);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) {
    std::cerr << "relalg-check: cannot write the findings\n";
    return kCannotRun;
  }
  return found ? kFound : kNothingFound;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Lines end in LF on every system, as relalg's own messages do.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
#if defined(__cpp_exceptions)
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "relalg-check: out of memory\n";
    return kCannotRun;
  }
#else
  return run(argc, argv);
#endif
}
