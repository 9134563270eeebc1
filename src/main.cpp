// The driver: arguments, files, the report, the exit status.
#include <cstdlib>
#include <fstream>
#include <iterator>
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
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out) return -1;

  // The whole input is read before the first byte of the report is written.
  const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string report;
  relalg::run_report(input, report);
  out.write(report.data(), static_cast<std::streamsize>(report.size()));
  out.close();
  in.close();

  // Hosts whose command processor knows PAUSE wait for a key here; the outcome does not matter.
  [[maybe_unused]] const int ignored = std::system("PAUSE");
  return 0;
}
