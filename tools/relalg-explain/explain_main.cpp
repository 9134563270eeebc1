// The relalg-explain driver: arguments, the input file, the explanation in the asked form, the
// exit status.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "explain.h"
#include "explain_format.h"
#include "platform.h"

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

// Standard output, checked: false, with one line on standard error, when it fails.
bool put(std::string_view text, std::string_view what) {
  const int err = relalg::write_stdout(text);
  if (err == 0) return true;
  std::cerr << "relalg-explain: cannot write " << what << ": " << relalg::error_text(err) << "\n";
  return false;
}

bool parse_rows(std::string_view word, size_t& rows) {
  const char* end = word.data() + word.size();
  const auto [p, ec] = std::from_chars(word.data(), end, rows);
  return !word.empty() && ec == std::errc() && p == end;
}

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
      if (!has_value || !parse_rows(argv[++i], o.rows)) return false;
    } else if (word == "--format") {
      if (!has_value || !parse_format(argv[++i], o.format)) return false;
    } else if (o.input == nullptr && !(word.size() > 1 && word.substr(0, 2) == "--")) {
      o.input = argv[i];
    } else {
      return false;
    }
  }
  return o.input != nullptr;
}

int run(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    return put("relalg-explain " RELALG_VERSION "\n", "the version") ? kDone : kCannotRun;
  }
  options o;
  if (!parse_options(argc, argv, o)) {
    std::cerr << kUsage;
    return kCannotRun;
  }
  std::string input;
  if (!relalg::read_file(o.input, input)) {  // as relalg reads it
    std::cerr << "relalg-explain: cannot read " << o.input << "\n";
    return kCannotRun;
  }
  const relalg::explanation e = relalg::explain(std::move(input), o.rows);
  const std::string out = o.format == output_format::json  ? relalg::explain_json(e)
                          : o.format == output_format::dot ? relalg::explain_dot(e)
                                                           : relalg::explain_text(e);
  return put(out, "the explanation") ? kDone : kCannotRun;
}

}  // namespace

int main(int argc, char** argv) {
  // Lines end in LF on every system, as relalg's own messages do.
  relalg::binary_standard_streams();
  const int status = relalg::unless_out_of_memory([&] { return run(argc, argv); },
                                                  [] {
                                                    std::cerr << "relalg-explain: out of memory\n";
                                                    return kCannotRun;
                                                  });
  // The catalogue and the steps live until the program ends; the system releases them far
  // quicker than a walk over every record would.
  std::fflush(stderr);
  std::_Exit(status);
}
