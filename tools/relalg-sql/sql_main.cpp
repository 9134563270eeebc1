// The relalg-sql driver: arguments, the input file, the CSV files, the script or the findings,
// the exit status.
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "finding.h"
#include "platform.h"
#include "sql.h"

namespace {

constexpr int kWritten = 0;
constexpr int kRefused = 1;
constexpr int kCannotRun = 2;

constexpr const char* kUsage =
    "usage: relalg-sql INPUT [--dialect sqlite|duckdb|postgres] [--data inline|csv DIR]\n";

// Writes the CSV files one after the other: a new name closes the file before it.
class csv_files {
 public:
  explicit csv_files(std::string dir) : dir_(std::move(dir)) {
    if (!dir_.empty() && dir_.back() != '/' && dir_.back() != '\\') dir_ += '/';
  }
  ~csv_files() { close(); }
  csv_files(const csv_files&) = delete;
  csv_files& operator=(const csv_files&) = delete;

  bool write(std::string_view file, std::string_view bytes) {
    if (file != name_) {
      if (!close()) return false;
      name_ = std::string(file);
      path_ = dir_ + name_;
      f_ = std::fopen(path_.c_str(), "wb");
      if (f_ == nullptr) return false;
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size();
  }

  // False when the last file could not be completed.
  bool close() {
    if (f_ == nullptr) return true;
    const bool ok = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }

  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string name_;
  std::string path_;
  std::FILE* f_ = nullptr;
};

int run(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "relalg-sql " RELALG_VERSION "\n";
    return kWritten;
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
    } else if (input_path == nullptr && !a.starts_with("--")) {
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
  if (!relalg::read_file(input_path, input)) {  // as relalg reads it
    std::cerr << "relalg-sql: cannot read " << input_path << "\n";
    return kCannotRun;
  }
  csv_files files(options.csv_dir);
  const relalg::sql_translation t = relalg::translate_to_sql(
      input, options,
      [&files](std::string_view file, std::string_view bytes) { return files.write(file, bytes); });
  if (!t.csv_written || !files.close()) {
    std::cerr << "relalg-sql: cannot write " << files.path() << "\n";
    return kCannotRun;
  }
  if (!t.findings.empty()) {
    const std::string out = relalg::format_findings(input_path, input, t.findings);
    std::fwrite(out.data(), 1, out.size(), stderr);
    return kRefused;
  }
  std::fwrite(t.script.data(), 1, t.script.size(), stdout);
  if (std::fflush(stdout) != 0) {
    std::cerr << "relalg-sql: cannot write the script\n";
    return kCannotRun;
  }
  return kWritten;
}

}  // namespace

int main(int argc, char** argv) {
  // The script's bytes go out as they are: lines end in LF on every system.
  relalg::binary_standard_streams();
  return relalg::unless_out_of_memory([&] { return run(argc, argv); },
                                      [] {
                                        std::cerr << "relalg-sql: out of memory\n";
                                        return kCannotRun;
                                      });
}
