// The driver: arguments, files, the report, the exit status.
#include <cstdlib>
#include <fstream>
#include <string>

#include "common.h"
#include "run.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    relalg::diag("wrong number of parameters");
    return -1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return -1;
  // The whole input is read before the output is opened, so that an output path naming the
  // input file gets the report instead of emptying the input before it is read.
  std::string input;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    input.append(buf, static_cast<size_t>(in.gcount()));
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out) return -1;
  std::string report;
  auto write = [&out](std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
  };
  relalg::run_report(std::move(input), report, write);
  write(report);
  out.close();
  in.close();

  // Hosts whose command processor knows PAUSE wait for a key here; the outcome does not matter.
  [[maybe_unused]] const int ignored = std::system("PAUSE");
  // The catalogue lives until the program ends. Both files are closed and standard error is
  // unbuffered, so nothing is lost by leaving its release to the operating system, which is far
  // quicker than a walk over every record.
  std::_Exit(0);
}
