// The driver: arguments, files, the report, the exit status.
#include <cstdlib>
#include <string>

#include "diagnostics.h"
#include "messages.h"
#include "platform_files.h"
#include "run.h"

namespace {

constexpr int kFailure = -1;

// Writes `text` out and empties it; a failed write is remembered for the end.
struct report_file {
  relalg::replacement_file file;

  void write(std::string& text) {
    file.write(text);
    text.clear();
  }
};

int run(int argc, char** argv) {
  if (argc != 3) {
    relalg::diag(relalg::messages::kWrongParameters);
    return kFailure;
  }
  // The whole input is read before the output is opened, so that an output path naming the
  // input file gets the report instead of emptying the input before it is read.
  std::string input;
  if (!relalg::read_file(argv[1], input)) return kFailure;
  // The report replaces OUTPUT only once it is complete: a run that fails on the way leaves
  // OUTPUT (the input, when they are one file) as it was.
  report_file out;
  if (!out.file.open(argv[2])) return kFailure;
  std::string report;
  relalg::diagnostics to_stderr;
  relalg::run_report(std::move(input), report, to_stderr,
                     [&out](std::string& text) { out.write(text); });
  out.write(report);
  if (!out.file.commit()) return kFailure;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The one place that catches: running out of memory is a failure with a message. The report
  // written so far is dropped on the way here, so OUTPUT keeps what it held.
  const auto out_of_memory = []() -> int {
    relalg::diag(relalg::messages::kOutOfMemory);
    std::_Exit(kFailure);
  };
  const int status = relalg::unless_out_of_memory([&] { return run(argc, argv); }, out_of_memory);
  if (status != 0) return status;

  // Hosts whose command processor knows PAUSE wait for a key here.
  relalg::pause_through_shell();
  // The catalogue lives until the program ends. Both files are closed and standard error is
  // unbuffered, so nothing is lost by leaving its release to the operating system, which is far
  // quicker than a walk over every record.
  std::_Exit(0);
}
