// The relalg-explain driver: arguments, the input file, the explanation in the asked form, the
// exit status.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "driver.h"
#include "explain.h"
#include "explain_format.h"

namespace {

constexpr int kDone = 0;
constexpr int kCannotRun = 2;

constexpr std::string_view kUsage =
    "usage: relalg-explain INPUT [--rows N] [--format text|json|dot]\n";

// The form of the output, as --format names it.
enum class output_format { text, json, dot };

struct options {
  const char* input = nullptr;
  size_t rows = relalg::kDefaultRows;
  output_format format = output_format::text;
};

const relalg::driver kDriver("relalg-explain");

bool parse_format(std::string_view word, output_format& format) {
  if (word == "text") {
    format = output_format::text;
  } else if (word == "json") {
    format = output_format::json;
  } else if (word == "dot") {
    format = output_format::dot;
  } else {
    return false;
  }
  return true;
}

bool parse_options(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    const bool has_value = i + 1 < argc;
    if (word == "--rows") {
      if (!has_value || !relalg::parse_count(argv[++i], o.rows)) return false;
    } else if (word == "--format") {
      if (!has_value || !parse_format(argv[++i], o.format)) return false;
    } else if (o.input == nullptr && !relalg::is_option(word)) {
      o.input = argv[i];
    } else {
      return false;
    }
  }
  return o.input != nullptr;
}

int run(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    return kDriver.version(kDone, kCannotRun);
  }
  options o;
  if (!parse_options(argc, argv, o)) {
    std::cerr << kUsage;
    return kCannotRun;
  }
  std::string input;
  if (!kDriver.read(o.input, input)) return kCannotRun;
  const relalg::explanation e = relalg::explain(std::move(input), o.rows);
  const std::string out = o.format == output_format::json  ? relalg::explain_json(e)
                          : o.format == output_format::dot ? relalg::explain_dot(e)
                                                           : relalg::explain_text(e);
  return kDriver.put(out, "the explanation") ? kDone : kCannotRun;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = relalg::driver_main(kDriver, kCannotRun, [&] { return run(argc, argv); });
  // The catalogue and the steps live until the program ends; the system releases them far
  // quicker than a walk over every record would.
  std::fflush(stderr);
  std::_Exit(status);
}
