// The relalg-check driver: arguments, the input file, the findings, the exit status.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "check_input.h"
#include "finding.h"
#include "platform.h"

namespace {

constexpr int kNothingFound = 0;
constexpr int kFound = 1;
constexpr int kCannotRun = 2;

// What relalg would do with OUTPUT, told before it does it. (Nothing in a WebAssembly build,
// which has no file system of its own to ask.)
void check_output(const char* input, const char* output, std::string& out, bool& found) {
  if (relalg::same_file(input, output)) {
    relalg::format_file_finding(out, output, relalg::severity::warning,
                                "this is the input file: relalg replaces it with the report");
    found = true;
    return;
  }
  if (relalg::is_folder(output)) {
    relalg::format_file_finding(out, output, relalg::severity::error,
                                "this is a folder: relalg cannot write the report there and "
                                "exits with status 255");
    found = true;
    return;
  }
  const std::string folder = relalg::missing_folder(output);
  if (!folder.empty()) {
    relalg::format_file_finding(out, output, relalg::severity::error,
                                "the folder " + relalg::quoted(folder) +
                                    " does not exist: relalg cannot create the report and "
                                    "exits with status 255");
    found = true;
  }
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
  // Lines end in LF on every system, as relalg's own messages do.
  relalg::binary_standard_streams();
  const auto out_of_memory = [] {
    std::cerr << "relalg-check: out of memory\n";
    return kCannotRun;
  };
  return relalg::unless_out_of_memory([&] { return run(argc, argv); }, out_of_memory);
}
