// Random relations and random well-typed queries, evaluated by relalg and, translated to SQL,
// by SQLite on the same data; the result records and their order must agree.
//
// The two orders agree by construction: SQLite sorts integers before texts, integers as signed
// numbers and texts under the BINARY collation, byte by byte as unsigned values with a prefix
// first, which is the record order column by column. Every SQL result is a set (DISTINCT, UNION,
// EXCEPT) and is sorted by every column.
//
// RELALG_DIFF_CASES sets the number of cases, RELALG_DIFF_SEED the first seed; a failing case
// prints its seed, the input file, the query, the SQL and both results. RELALG_DIFF_DUMP names
// an existing folder that receives each case's input file as <seed>.txt, so that other builds
// can be run on the same inputs (tests/wasi).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"
#include "query.h"
#include "random_query.h"
#include "test_util.h"

namespace relalg {
namespace {

using test::generator;
using test::query;
using test::sql_text;
using test::table;

std::vector<std::string> sqlite_rows(const generator& gen, const std::string& sql,
                                     std::string& error) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
  for (const table& t : gen.tables) {
    std::string create = "CREATE TABLE " + t.name + "(";
    for (size_t i = 0; i < t.cols.size(); ++i) {
      create +=
          (i > 0 ? ", c" : "c") + std::to_string(i) + (t.cols[i].is_char ? " TEXT" : " INTEGER");
    }
    sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
    for (const auto& row : t.rows) {
      std::string insert = "INSERT INTO " + t.name + " VALUES(";
      for (size_t i = 0; i < row.size(); ++i) {
        const std::string& f = row[i];
        insert +=
            (i > 0 ? "," : "") + (t.cols[i].is_char ? sql_text(f.substr(1, f.size() - 2)) : f);
      }
      sqlite3_exec(db, (insert + ")").c_str(), nullptr, nullptr, nullptr);
    }
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return {};
  }
  std::vector<std::string> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string line;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i > 0) line += ',';
      if (sqlite3_column_type(stmt, i) == SQLITE_INTEGER) {
        line += std::to_string(sqlite3_column_int64(stmt, i));
      } else {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        line += "'" + std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, i))) + "'";
      }
    }
    rows.push_back(line);
  }
  sqlite3_finalize(stmt);
  return rows;
}

std::vector<std::string> relalg_rows(const std::string& input, const std::string& query_text) {
  const catalogue cat = test::load_catalogue(input.substr(input.find('\n') + 1));
  test::captured_diagnostics diags;
  const std::string out = test::printed(*evaluate(cat, query_text, diags));
  std::vector<std::string> rows;
  size_t pos = out.find('\n') + 1;  // past the header line
  while (pos < out.size()) {
    const size_t nl = out.find('\n', pos);
    rows.push_back(out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return rows;
}

uint64_t env_number(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : fallback;
}

void dump_input(uint64_t seed, const std::string& input) {
  const char* folder = std::getenv("RELALG_DIFF_DUMP");
  if (folder == nullptr) return;
  const std::string path = std::string(folder) + "/" + std::to_string(seed) + ".txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << "cannot write " << path;
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);
}

std::string joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& row : rows)
    out += "  " + row + "\n";
  return out;
}

TEST(Differential, AgreesWithSqlite) {
  const uint64_t cases = env_number("RELALG_DIFF_CASES", 3000);
  const uint64_t first = env_number("RELALG_DIFF_SEED", 1);
  int failures = 0;
  for (uint64_t seed = first; seed < first + cases && failures < 5; ++seed) {
    generator gen(seed);
    const query q = gen.any(1 + static_cast<int>(seed % 4));
    const std::string sql = "SELECT * FROM (" + q.sql + ") ORDER BY " + [&] {
      std::string cols;
      for (size_t i = 0; i < q.cols.size(); ++i)
        cols += (i > 0 ? ", " : "") + std::to_string(i + 1);
      return cols;
    }();
    const std::string input = gen.input_file(q.text);
    dump_input(seed, input);
    std::string error;
    const std::vector<std::string> expected = sqlite_rows(gen, sql, error);
    ASSERT_EQ(error, "") << "seed " << seed << ": SQL rejected\n" << sql;
    const std::vector<std::string> actual = relalg_rows(input, q.text);
    if (std::getenv("RELALG_DIFF_SHOW"))
      std::printf("%zu rows  %s\n", expected.size(), q.text.c_str());
    if (actual != expected) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << " (rerun: RELALG_DIFF_SEED=" << seed
                    << " RELALG_DIFF_CASES=1)\ninput file:\n"
                    << input << "query: " << q.text << "\nSQL: " << sql << "\nSQLite:\n"
                    << joined(expected) << "relalg:\n"
                    << joined(actual);
    }
  }
}

}  // namespace
}  // namespace relalg
