// The relalg-check driver: arguments, the input file, the findings, the exit status.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "check_fix.h"
#include "check_input.h"
#include "driver.h"
#include "finding.h"
#include "platform_files.h"

namespace {

constexpr int kNothingFound = 0;
constexpr int kFound = 1;
// Also the status when memory runs out, because main hands it to driver_main as the failure value.
constexpr int kCannotRun = 2;

// What relalg would do with OUTPUT, told before it does it. (A WebAssembly build tells only a
// folder: its host answers no questions about the same file or a missing folder.)
void check_output(const char* input, const char* output, std::string& out, bool& found) {
  // The three tests exclude each other by returning early, so OUTPUT gets at most one finding.
  // `found` is only ever raised here, never cleared, which keeps what the check of the input has
  // already set.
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
  // An empty answer means there is no missing folder to report, and then neither `out` nor `found`
  // changes.
  const std::string folder = relalg::missing_folder(output);
  if (!folder.empty()) {
    relalg::format_file_finding(out, output, relalg::severity::error,
                                "the folder " + relalg::quoted(folder) +
                                    " does not exist: relalg cannot create the report and "
                                    "exits with status 255");
    found = true;
  }
}

constexpr std::string_view kHelp =
    "usage: relalg-check INPUT [OUTPUT]\n"
    "       relalg-check --fix INPUT FIXED\n"
    "       relalg-check --help | --version\n"
    "\n"
    "Reads INPUT as relalg reads it, evaluates nothing, and points at every place where relalg\n"
    "will not do what the text says, one finding each:\n"
    "  INPUT:LINE:COLUMN: warning: TEXT   (error: the report cannot mean what was written)\n"
    "  the line and a caret under the column\n"
    "  INPUT:LINE:COLUMN: note: what relalg does instead\n"
    "  INPUT:LINE:COLUMN: fix: what to write instead, where that is clear\n"
    "With OUTPUT it also says when relalg cannot write its report there, or would replace INPUT.\n"
    "With --fix it writes FIXED, never INPUT: INPUT with every fix made that needs no choice;\n"
    "it says what it changed, then checks FIXED and shows what is left.\n"
    "Exit status: 0 nothing found (nothing left), 1 findings, 2 wrong arguments or a file\n"
    "that cannot be read or written.\n";

const relalg::driver kDriver("relalg-check");

// Fixes the text in memory, writes it to FIXED, then checks that same text without reading the
// file back. The status tells what is left after the fixes, not what was wrong before: an input
// whose every finding was fixed gives 0.
int run_fix(const char* input_path, const char* fixed_path) {
  std::string input;
  if (!kDriver.read(input_path, input)) return kCannotRun;
  // The names are compared as well, so that writing a file over itself is still refused where the
  // system cannot tell whether two paths are one file.
  if (relalg::same_file(input_path, fixed_path) || std::string_view(input_path) == fixed_path) {
    std::cerr << "relalg-check: " << fixed_path << " is the input: --fix never writes its input\n";
    return kCannotRun;
  }
  const relalg::fixed_input fixed = relalg::fix_input(input);
  // Written before anything is printed, so the list of changes never describes a file that could
  // not be written.
  if (int err = 0; !relalg::replace_file(fixed_path, fixed.text, &err)) {
    kDriver.cannot("write", fixed_path, err);
    return kCannotRun;
  }
  const std::vector<relalg::finding> left = relalg::check_input(fixed.text);
  // Notes are left out of the count: a warning followed by its note counts as one, not two.
  const size_t count =
      static_cast<size_t>(std::count_if(left.begin(), left.end(), [](const relalg::finding& f) {
        return f.level != relalg::severity::note;
      }));
  std::string out = relalg::format_fixes(input_path, fixed_path, fixed, count);
  out += relalg::format_findings(fixed_path, fixed.text, left);
  // FIXED is already in place at this point; a failure here changes only the status.
  if (!kDriver.put(out, "the findings")) return kCannotRun;
  return left.empty() ? kNothingFound : kFound;
}

int run(int argc, char** argv) {
  // With no arguments this is empty, matches no option below, and the run ends at the count test
  // with the usage line.
  const std::string_view first = argc >= 2 ? argv[1] : "";
  // This and the help count only as the sole argument. Beside another word, as in "--version
  // a.txt", they reach the loop below and are refused as unknown options.
  if (argc == 2 && first == "--version") {
    return kDriver.version(kNothingFound, kCannotRun);
  }
  if (argc == 2 && (first == "--help" || first == "-h")) {
    return kDriver.put(kHelp, "the help") ? kNothingFound : kCannotRun;
  }
  // An option the program does not know is a wrong argument, not a file to read: "-" alone
  // and names that merely hold a dash are files.
  for (int i = first == "--fix" ? 2 : 1; i < argc; ++i) {
    // The scan starts behind a leading --fix; in any other place, as in "a.txt --fix b.txt", that
    // word is refused here too.
    const std::string_view a = argv[i];
    if (relalg::is_option(a)) {
      std::cerr << "relalg-check: unknown option " << a << "\n"
                << "usage: relalg-check INPUT [OUTPUT]\n"
                << "       relalg-check --fix INPUT FIXED\n";
      return kCannotRun;
    }
  }
  if (first == "--fix") {
    // Four words: the program, --fix, INPUT and FIXED.
    if (argc == 4) return run_fix(argv[2], argv[3]);
    std::cerr << "usage: relalg-check --fix INPUT FIXED\n";
    return kCannotRun;
  }
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: relalg-check INPUT [OUTPUT]\n";
    return kCannotRun;
  }
  std::string input;
  if (!kDriver.read(argv[1], input)) return kCannotRun;
  const std::vector<relalg::finding> findings = relalg::check_input(input);
  std::string out = relalg::format_findings(argv[1], input, findings);
  // Set before OUTPUT is looked at, so an input without findings still gives 1 when check_output
  // has something to say.
  bool found = !findings.empty();
  if (argc == 3) check_output(argv[1], argv[2], out, found);
  if (!kDriver.put(out, "the findings")) return kCannotRun;
  return found ? kFound : kNothingFound;
}

}  // namespace

int main(int argc, char** argv) {
  return relalg::driver_main(kDriver, kCannotRun, [&] { return run(argc, argv); });
}
