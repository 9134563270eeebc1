// The relalg-compare driver: arguments, the two files, the comparison, the counterexample file,
// the exit status.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "compare.h"
#include "compare_generate.h"
#include "compare_hint.h"
#include "driver.h"
#include "platform_files.h"
#include "reader.h"

namespace {

constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kCannotRun = 2;

constexpr std::string_view kUsage =
    "usage: relalg-compare INPUT REFERENCE [--counterexample FILE] [--generated N] [--names]\n"
    "                      [--constraints FILE] [--hint] [--fixed-query FILE]\n";

// The paths point into argv, which lasts as long as the program; null means the option or file was
// not given.
struct options {
  const char* input = nullptr;
  const char* reference = nullptr;
  const char* counterexample = nullptr;
  const char* constraints = nullptr;
  const char* fixed_query = nullptr;
  bool hint = false;
  // Refusing a count past the maximum, not trimming it, tells the caller it was not honoured.
  bool generated_too_many = false;
  relalg::compare_options compare;
};

const relalg::driver kDriver("relalg-compare");

bool parse_options(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    const bool has_value = i + 1 < argc;
    if (word == "--counterexample") {
      // A second file for the same option is refused instead of quietly replacing the first.
      // --generated may be repeated, and its last value holds.
      if (!has_value || o.counterexample != nullptr) return false;
      o.counterexample = argv[++i];
    } else if (word == "--generated") {
      if (!has_value) return false;
      const std::string_view count = argv[++i];
      // A word such as "5x" gets only the usage text. A word made of digits alone can fail only by
      // being too large, so it also gets the line naming the maximum.
      if (!relalg::parse_count(count, o.compare.generated, relalg::kMaxGenerated)) {
        // Digits past the maximum, even past what a size holds here (32 bits in WebAssembly).
        o.generated_too_many =
            !count.empty() && count.find_first_not_of("0123456789") == std::string_view::npos;
        return false;
      }
    } else if (word == "--constraints") {
      if (!has_value || o.constraints != nullptr) return false;
      o.constraints = argv[++i];
    } else if (word == "--fixed-query") {
      if (!has_value || o.fixed_query != nullptr) return false;
      o.fixed_query = argv[++i];
      // run works out a hint only when this is set, and the fixed query comes from that hint.
      o.hint = true;
    } else if (word == "--hint") {
      o.hint = true;
    } else if (word == "--names") {
      o.compare.names = true;
    } else if (relalg::is_option(word)) {
      // Tested after the known options and before the file names, so a mistyped option is never
      // taken for INPUT or REFERENCE.
      return false;
    } else if (o.input == nullptr) {
      o.input = argv[i];
    } else if (o.reference == nullptr) {
      o.reference = argv[i];
    } else {
      return false;
    }
  }
  // The reference is filled only once the input is, so this one test covers both.
  return o.reference != nullptr;
}

int run(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    return kDriver.version(kSame, kCannotRun);
  }
  options o;
  if (!parse_options(argc, argv, o)) {
    if (o.generated_too_many)
      std::cerr << "relalg-compare: --generated takes at most " << relalg::kMaxGenerated
                << " databases\n";
    std::cerr << kUsage;
    return kCannotRun;
  }
  // Each output is held against both inputs before any file is read or written, and is paired with
  // its option's name for the message.
  for (const auto& [out, option] : {std::pair{o.counterexample, "--counterexample"},
                                    std::pair{o.fixed_query, "--fixed-query"}}) {
    if (out == nullptr) continue;
    for (const char* path : {o.input, o.reference}) {
      if (relalg::same_file(path, out) || std::string_view(path) == out) {
        std::cerr << "relalg-compare: " << out << " is an input: " << option
                  << " never writes its inputs\n";
        return kCannotRun;
      }
    }
  }
  // With one file for both, the fixed query would overwrite the counterexample written just before
  // it.
  if (o.counterexample != nullptr && o.fixed_query != nullptr &&
      (relalg::same_file(o.counterexample, o.fixed_query) ||
       std::string_view(o.counterexample) == o.fixed_query)) {
    std::cerr << "relalg-compare: --counterexample and --fixed-query name one file\n";
    return kCannotRun;
  }
  std::string input;
  std::string reference;
  for (const auto& [path, text] :
       {std::pair{o.input, &input}, std::pair{o.reference, &reference}}) {
    if (!kDriver.read(path, *text)) return kCannotRun;
  }
  if (o.constraints != nullptr) {
    std::string text;
    if (!kDriver.read(o.constraints, text)) return kCannotRun;
    relalg::line_reader lines(text);
    // Blank lines are skipped but still counted, so the number in a message is the line's place in
    // the file. The first line that does not parse ends the run before anything is compared.
    for (size_t number = 1; !lines.eof(); ++number) {
      const std::string_view line = lines.next();
      if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
      relalg::declared_constraint d;
      std::string error;
      if (!relalg::parse_constraint_line(line, d, error)) {
        std::cerr << "relalg-compare: " << o.constraints << ":" << number << ": " << error << "\n";
        return kCannotRun;
      }
      o.compare.constraints.push_back(std::move(d));
    }
  }
  relalg::line_reader reference_lines(reference);
  // Only the first line of REFERENCE is used. It is copied into a string of its own because the
  // next statement replaces the text it was read from.
  const std::string reference_query(reference_lines.next());
  reference = std::string();

  const relalg::compare_outcome c = relalg::compare(input, reference_query, o.compare);
  std::string out = relalg::format_comparison(c, o.input, o.reference, 5, o.input);
  relalg::query_hint hint;
  if (o.hint) {
    // Takes the finished outcome as well as the inputs, so it has to follow the comparison.
    hint = relalg::hint_for(input, reference_query, o.compare, c);
    out += relalg::format_hint(hint);
  }
  // Printed before either file is replaced: if a file then cannot be written, the comparison has
  // still been shown, though the status is 2.
  if (!kDriver.put(out, "the comparison")) return kCannotRun;
  int err = 0;
  // Without an example nothing is written, and a file already at that path stays as it was. The
  // same holds below for the fixed query when no hint is found.
  if (o.counterexample != nullptr && c.example != nullptr &&
      !relalg::replace_file(o.counterexample, c.example->input, &err)) {
    kDriver.cannot("write", o.counterexample, err);
    return kCannotRun;
  }
  if (o.fixed_query != nullptr && hint.found &&
      !relalg::replace_file(o.fixed_query, hint.fixed_input, &err)) {
    kDriver.cannot("write", o.fixed_query, err);
    return kCannotRun;
  }
  // Tested before `same`, so a comparison that could not be made ends with 2 whatever that field
  // holds.
  if (c.cannot_compare) return kCannotRun;
  return c.same ? kSame : kDifferent;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = relalg::driver_main(kDriver, kCannotRun, [&] { return run(argc, argv); });
  // std::_Exit runs no destructors and need not flush the C streams, so both are flushed by hand
  // first.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
