// The relalg-sql driver: arguments, the input file, the CSV files, the script or the findings,
// the exit status.
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver.h"
#include "finding.h"
#include "platform_files.h"
#include "sql.h"

namespace {

constexpr int kWritten = 0;
constexpr int kRefused = 1;
constexpr int kCannotRun = 2;

constexpr const char* kUsage =
    "usage: relalg-sql INPUT [--dialect sqlite|duckdb|postgres] [--data inline|csv DIR]\n";

// The CSV files, each written beside its target as it comes; none is put in place before all
// are written, so a refused or failed run leaves DIR as it was. A CSV file never replaces INPUT.
class csv_files {
 public:
  csv_files(std::string dir, const char* input) : dir_(std::move(dir)), input_(input) {
    if (!dir_.empty() && dir_.back() != '/' && dir_.back() != '\\') dir_ += '/';
  }

  bool write(std::string_view file, std::string_view bytes) {
    if (!why_.empty()) return false;
    if (files_.empty() || file != name_) {
      name_ = std::string(file);
      path_ = dir_ + name_;
      if (relalg::same_file(input_, path_.c_str())) {
        why_ = "it is the input";
        return false;
      }
      files_.push_back({path_, std::make_unique<relalg::replacement_file>()});
      // Held where a file must be written in place, so that it changes only with the others.
      if (!files_.back().second->open(path_.c_str(), true)) return failed(*files_.back().second);
    }
    return files_.back().second->write(bytes) || failed(*files_.back().second);
  }

  // Puts every file in place, in the order written, once all are on disk; false at the first
  // that fails.
  bool commit() {
    for (int pass = 0; pass < 2; ++pass) {
      for (auto& [path, file] : files_) {
        if (!(pass == 0 ? file->finish() : file->commit())) {
          path_ = path;
          return failed(*file);
        }
      }
    }
    return true;
  }

  // The file that failed, and why.
  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }

 private:
  bool failed(const relalg::replacement_file& file) {
    why_ = relalg::error_text(file.error());
    return false;
  }

  std::string dir_;
  const char* input_;
  std::string name_;
  std::string path_;
  std::string why_;
  std::vector<std::pair<std::string, std::unique_ptr<relalg::replacement_file>>> files_;
};

const relalg::driver kDriver("relalg-sql");

int run(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    return kDriver.version(kWritten, kCannotRun);
  }
  const char* input_path = nullptr;
  relalg::sql_options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--dialect" && i + 1 < argc) {
      const std::string_view d = argv[++i];
      if (d == "sqlite") {
        options.dialect = relalg::sql_dialect::sqlite;
      } else if (d == "duckdb") {
        options.dialect = relalg::sql_dialect::duckdb;
      } else if (d == "postgres") {
        options.dialect = relalg::sql_dialect::postgres;
      } else {
        std::cerr << kUsage;
        return kCannotRun;
      }
    } else if (a == "--data" && i + 1 < argc && std::string_view(argv[i + 1]) == "inline") {
      options.csv = false;
      ++i;
    } else if (a == "--data" && i + 2 < argc && std::string_view(argv[i + 1]) == "csv") {
      options.csv = true;
      options.csv_dir = argv[i + 2];
      i += 2;
    } else if (input_path == nullptr && !relalg::is_option(a)) {
      input_path = argv[i];
    } else {
      std::cerr << kUsage;
      return kCannotRun;
    }
  }
  if (input_path == nullptr) {
    std::cerr << kUsage;
    return kCannotRun;
  }
  std::string input;
  if (!kDriver.read(input_path, input)) return kCannotRun;
  csv_files files(options.csv_dir, input_path);
  const relalg::sql_translation t = relalg::translate_to_sql(
      input, options,
      [&files](std::string_view file, std::string_view bytes) { return files.write(file, bytes); });
  if (!t.csv_written) {
    std::cerr << "relalg-sql: cannot write " << files.path() << ": " << files.why() << "\n";
    return kCannotRun;
  }
  if (!t.findings.empty()) {
    // The CSV files written so far go with `files`: a refused query leaves none.
    const std::string out = relalg::format_findings(input_path, input, t.findings);
    std::fwrite(out.data(), 1, out.size(), stderr);
    return kRefused;
  }
  if (!files.commit()) {
    std::cerr << "relalg-sql: cannot write " << files.path() << ": " << files.why() << "\n";
    return kCannotRun;
  }
  return kDriver.put(t.script, "the script") ? kWritten : kCannotRun;
}

}  // namespace

int main(int argc, char** argv) {
  // The script's bytes go out as they are: lines end in LF on every system.
  return relalg::driver_main(kDriver, kCannotRun, [&] { return run(argc, argv); });
}
