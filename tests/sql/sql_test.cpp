// relalg-sql against relalg: each script, run by SQLite, must give relalg's result records in
// relalg's order, with its column names; a query it refuses must come with a finding. Checked on
// the end-to-end case inputs, on the differential test's random queries, on mutations of them
// (malformed queries), and on a table of the rules that SQL has to be made to keep.
//
// RELALG_SQL_CASES sets the number of random queries (and as many mutated ones), RELALG_SQL_SEED
// the first seed.
#include "sql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "finding.h"
#include "loader.h"
#include "query.h"
#include "random_query.h"
#include "reader.h"
#include "sql_text.h"
#include "test_util.h"

namespace relalg {
namespace {

using namespace std::string_literals;

struct result {
  std::vector<std::string> names;
  std::vector<std::string> rows;  // as relalg prints records
};

void append_value(std::string& line, bool is_int, int64_t number, std::string_view text) {
  if (!line.empty()) line += ',';
  if (is_int) {
    line += std::to_string(number);
  } else {
    line += "'";
    line += text;
    line += "'";
  }
}

result relalg_result(const std::string& input) {
  line_reader in(input);
  std::string query(in.next());
  catalogue cat;
  read_relations(in, cat);
  std::erase(query, ' ');
  test::captured_diagnostics diags;
  const std::unique_ptr<relation> rel = evaluate(cat, query, diags);
  result out;
  for (const attrib* a : *rel->schema)
    out.names.push_back(a->name);
  for (const record& rec : rel->recs) {
    std::string line;
    for (const _type* v : rec) {
      if (v->kind == kIntKind) {
        append_value(line, true, as_int(*v).value, {});
      } else {
        append_value(line, false, 0, as_str(*v).value);
      }
    }
    out.rows.push_back(line);
  }
  return out;
}

// Runs every statement of `script`; the rows and column names of the last one that has columns.
result sqlite_result(const std::string& script, std::string& error) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
  result out;
  const char* sql = script.c_str();
  const char* end = sql + script.size();
  while (sql < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql, static_cast<int>(end - sql), &stmt, &tail) != SQLITE_OK) {
      error = sqlite3_errmsg(db);
      return out;
    }
    sql = tail;
    if (stmt == nullptr) continue;
    const int n = sqlite3_column_count(stmt);
    if (n > 0) {
      out.names.clear();
      out.rows.clear();
      for (int i = 0; i < n; ++i)
        out.names.emplace_back(sqlite3_column_name(stmt, i));
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < n; ++i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        const bool is_int = sqlite3_column_type(stmt, i) == SQLITE_INTEGER;
        append_value(line, is_int, sqlite3_column_int64(stmt, i),
                     std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
      }
      out.rows.push_back(line);
    }
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    if (!error.empty()) return out;
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    out += "  " + l + "\n";
  return out;
}

enum class verdict { agreed, refused, differed };

// The text of the first finding of a refusal, up to its first ':' (what was refused).
std::string g_last_refusal;

// Translates `input` for SQLite, runs the script and compares; a failure says all there is.
verdict compare_with_relalg(const std::string& input, const std::string& label) {
  // RELALG_SQL_DUMP=DIR keeps every input, for tests/sql_dialects.py to run on other engines.
  if (const char* dump = std::getenv("RELALG_SQL_DUMP")) {
    static int n = 0;
    std::ofstream(std::filesystem::path(dump) / (std::to_string(++n) + ".txt"), std::ios::binary)
        << input;
  }
  const sql_translation t = translate_to_sql(input, sql_options{});
  if (!t.findings.empty()) {
    const std::string shown = format_findings("input.txt", input, t.findings);
    const bool well_formed = shown.starts_with("input.txt:") &&
                             shown.find(": error: ") != std::string::npos && t.script.empty();
    if (!well_formed) {
      ADD_FAILURE() << label << ": a refusal without a proper finding\n" << shown;
      return verdict::differed;
    }
    // What was refused, without the names and texts it quotes.
    g_last_refusal.clear();
    bool quoted_part = false;
    for (const char c : t.findings[0].text) {
      if (c == '\'') quoted_part = !quoted_part;
      if (c == ':' && !quoted_part) break;
      if (!quoted_part && c != '\'') g_last_refusal += c;
    }
    return verdict::refused;
  }
  std::string error;
  const result sql = sqlite_result(t.script, error);
  const result expected = relalg_result(input);
  bool names_agree = sql.names.size() == expected.names.size();
  for (size_t i = 0; names_agree && i < sql.names.size(); ++i) {
    // A name SQL cannot hold is given another; every other one must come out as it is.
    if (sql_can_name(expected.names[i], sql_dialect::sqlite))
      names_agree = sql.names[i] == expected.names[i];
  }
  if (error.empty() && names_agree && sql.rows == expected.rows) return verdict::agreed;
  ADD_FAILURE() << label << "\ninput file:\n"
                << input << "\nscript:\n"
                << t.script << "\nSQLite error: " << error << "\nSQLite:\n"
                << joined(sql.names) << joined(sql.rows) << "relalg:\n"
                << joined(expected.names) << joined(expected.rows);
  return verdict::differed;
}

uint64_t env_number(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The case inputs that SQL cannot give relalg's result for, each with its refusal's first
// line; every other case input must agree.
TEST(SqlAgainstRelalg, EveryCaseFolderInput) {
  const std::map<std::string, std::string> refused_cases = {
      {"byte_order_mark_in_query",
       "input.txt:1:1: error: the file starts with a UTF-8 byte-order mark"},
      {"diagnostics_in_order", "input.txt:1:13: error: no relation named 'X'"},
      {"empty_input", "input.txt:1:1: error: no relation named ''"},
      {"empty_lines_55", "input.txt:1:1: error: no relation named 'R'"},
      {"query_only_without_line_end", "input.txt:1:1: error: no relation named 'R'"},
      {"repeats_counted_past_depth_limit",
       "input.txt:1:6001: error: nested more than 1000 calls deep"},
      {"repeats_counted_union_25_deep", "input.txt:1:151: error: no relation named 'Nope'"},
      {"rename_forms",
       "input.txt:1:21: error: 'union' of relations with different schemas: 'T' (int, char) and "
       "'U' (int, char, int, char)"},
      {"union_of_unequal_operands", "input.txt:1:24: error: no relation named 'Missing'"},
  };
  std::map<std::string, std::string> refused;
  int agreed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(RELALG_CASES_DIR)) {
    const std::filesystem::path dir = entry.path();
    // Only the cases that run relalg on an input file of their own, within ordinary memory.
    if (!std::filesystem::is_regular_file(dir / "input.txt") ||
        std::filesystem::exists(dir / "args") || std::filesystem::exists(dir / "memory_limit")) {
      continue;
    }
    const std::string input = read_whole(dir / "input.txt");
    const verdict v = compare_with_relalg(input, dir.filename().string());
    agreed += v == verdict::agreed;
    if (v != verdict::refused) continue;
    const std::string shown =
        format_findings("input.txt", input, translate_to_sql(input, sql_options{}).findings);
    refused[dir.filename().string()] = shown.substr(0, shown.find('\n'));
  }
  EXPECT_EQ(refused, refused_cases);
  EXPECT_GT(agreed, 0);
}

// Small edits of a query: characters dropped, pieces of the language put in, words swapped.
std::string mutated(std::string q, test::rng& g) {
  static const std::vector<std::string> kPieces = {
      "(",    ")",      ",",      "'",        "R",       "S",        "zz",      "a",
      "x",    "union(", "minus(", "product(", "select(", "project(", "rename(", "NOT(",
      "AND(", "OR(",    "EQ(",    "GT(",      "Select(", "EQ",       "1",       "'a'",
      "W(",   "()",     "\t",     "union",    "U(a,a)",  ",'')",     "-7",      "a,a"};
  const int edits = 1 + g.below(3);
  for (int k = 0; k < edits; ++k) {
    const auto at = static_cast<size_t>(g.below(static_cast<int>(q.size()) + 1));
    switch (g.below(3)) {
      case 0:
        q.erase(std::min(at, q.size()), static_cast<size_t>(1 + g.below(4)));
        break;
      case 1:
        q.insert(at, g.pick(kPieces));
        break;
      default: {
        static const std::vector<std::string> kWords = {"select",  "project", "rename",
                                                        "product", "union",   "minus"};
        const std::string& from = g.pick(kWords);
        const size_t p = q.find(from);
        if (p != std::string::npos) q.replace(p, from.size(), g.pick(kWords));
        break;
      }
    }
  }
  return q;
}

TEST(SqlAgainstRelalg, GeneratedAndMalformedQueries) {
  const uint64_t cases = env_number("RELALG_SQL_CASES", 3000);
  const uint64_t first = env_number("RELALG_SQL_SEED", 1);
  std::map<std::string, int> counts;
  int failures = 0;
  for (uint64_t seed = first; seed < first + cases && failures < 5; ++seed) {
    test::generator gen(seed);
    const test::query q = gen.any(1 + static_cast<int>(seed % 4));
    const std::string label = "seed " + std::to_string(seed) +
                              " (rerun: RELALG_SQL_SEED=" + std::to_string(seed) +
                              " RELALG_SQL_CASES=1)";
    // The generator writes well-typed queries only: SQL must take every one of them.
    const verdict v = compare_with_relalg(gen.input_file(q.text), label);
    if (v == verdict::refused) ADD_FAILURE() << label << ": refused " << q.text;
    failures += v != verdict::agreed;
    ++counts[v == verdict::agreed ? "well-typed agreed" : "well-typed not agreed"];

    test::rng g(seed);
    const std::string bad = mutated(q.text, g);
    const verdict m = compare_with_relalg(gen.input_file(bad), label + ", mutated: " + bad);
    failures += m == verdict::differed;
    if (m == verdict::refused) ++counts["malformed refused: " + g_last_refusal];
    if (m == verdict::agreed) ++counts["malformed agreed"];
  }
  for (const auto& [what, n] : counts)
    std::printf("%s: %d\n", what.c_str(), n);
  EXPECT_EQ(failures, 0);
}

// Inputs over these relations; R and S have the same kinds, T does not; E holds no record.
const std::string kRelations =
    "\n\nR(a int, b char(3))\n1,'x'\n2,'y'\n3,'x'\n-4,'ab'\n\n"
    "S(c int, d char(3))\n2,'y'\n5,'z'\n\n"
    "T(a char(3))\n'x'\n'q'\n\n"
    "Z\nanything\n\n"
    "E(e char(3))\n";

std::string with_query(std::string_view query) {
  return std::string(query) + kRelations;
}

TEST(SqlAgainstRelalg, RulesSqlIsMadeToKeep) {
  const char* queries[] = {
      "rename(R,N(x))",                            // a short list: the rest keep their names
      "rename(R,N(x,y,z))",                        // a long list: the extra names are ignored
      "rename(R,N)",                               // no list: only the relation is renamed
      "rename(R,N(,))",                            // empty names
      "project(R,b,zz,b)",                         // an unknown name is left out; b twice
      "minus(R,T)",                                // different schemas: nothing is removed
      "union(R,X)",                                // a missing relation is the empty relation
      "product(R,X)",                              //
      "product(R,minus(X,R))",                     //
      "product(R,T)",                              // product: left attributes first, a twice
      "select(product(R,T),EQ(a,'x'))",            // the later a is compared
      "select(product(T,R),EQ(a,'x'))",            // the later a is an integer: reads 'x' as 0
      "select(product(T,R),GT(a,0))",              //
      "project(product(R,T),a)",                   // projection takes the first a
      "select(R,GT(zz,1))",                        // an unknown attribute: holds
      "select(R,EQ(a,b))",                         // different kinds: holds
      "select(R,NOT(EQ(1,2)))",                    // two literals hold, NOT makes it fail
      "select(R,NOT(EQ(b,a)))",                    //
      "select(R,Gt(a,1))",                         // no condition word: holds
      "select(R,OR(LT(a,2),Gt(a,1)))",             //
      "select(R,AND(GT(a,1)))",                    // without a comma: the same condition twice
      "select(R,EQ(a))",                           //
      "select(R,LT(a))",                           //
      "select(R)",                                 // the operand's text as the condition
      "union(R)",                                  // one operand used twice
      "minus(R)",                                  //
      "product(R)",                                //
      "product(R,product(product(Z)))",            // no attributes, used twice
      "product(R,Z)",                              // a relation without attributes
      "product(R,project(S,zz))",                  // one empty record
      "product(R,project(select(S,EQ(c,9)),zz))",  // none
      "product(union(project(R,zz),project(S,zz)),S)",
      "select(R,EQ(b,'x,y'))",         // a comma cuts the literal
      "select(R,GTE(b,'a'))",          // byte order, a prefix first
      "select(R,LT(a,3x))",            // atoi reads 3
      "select(R,GT(a,99999999999))",   // saturates
      "select(R,EQ(b,x))",             // unquoted: drops the first and last character
      "select(R,NEQ(b,''))",           //
      "product(R,Select(R,GT(a,1)))",  // no operator: the empty relation
      "union(R,Select(R,GT(a,1)))",    //
      "union(R,R\t)",                  // a tab stays part of the name
      "select(R,OR(EQ(a,1),OR(EQ(a,3),OR(EQ(a,5),EQ(b,'y')))))",
      "select(R,AND(NEQ(a,1),AND(NEQ(a,3),NEQ(a,5))))",
      "union(select(R,GT(a,1)),union(S,minus(R,S)))",
      "union(R,E)",                       // an operand without records: the union is the other
      "union(R,product(E,S))",            //
      "union(R,select(T,NOT(EQ(1,1))))",  // a condition that holds nowhere
      "union(E,select(R,NOT(EQ(1,1))))",
      "select(R,EQ(a,zz))",  // zz reads as the number 0
      "minus(project(R,a),project(minus(product(project(R,a),S),R),a))",  // one step, used twice
  };
  for (const char* q : queries)
    EXPECT_EQ(compare_with_relalg(with_query(q), q), verdict::agreed) << q;
}

TEST(SqlAgainstRelalg, DeepQueriesAndConditions) {
  // 1000 nested calls are evaluated; the 1001st level is the empty relation.
  auto nested = [](int depth, const std::string& inner) {
    std::string q = inner;
    for (int i = 1; i < depth; ++i)
      q = "select(" + q + ",GT(a,-10))";
    return q;
  };
  EXPECT_EQ(compare_with_relalg(with_query(nested(1000, "R")), "1000 deep"), verdict::agreed);
  EXPECT_EQ(compare_with_relalg(with_query("union(R," + nested(1001, "R") + ")"), "1001 deep"),
            verdict::agreed);
  // Negations cancel, and chains of one word become lists, however deep they nest.
  std::string nots = "EQ(b,'x')", ors = "EQ(a,0)";
  for (int i = 0; i < 1001; ++i)
    nots = "NOT(" + nots + ")";
  for (int i = 1; i < 900; ++i)
    ors = "OR(EQ(a," + std::to_string(i) + ")," + ors + ")";
  // AND and OR alternating, and NOT(OR(...)) nested: SQLite's parser takes 70 levels when the
  // deepest part of each goes first.
  std::string alternating = "EQ(a,1)", not_or = "EQ(a,1)";
  for (int i = 0; i < 70; ++i) {
    alternating = (i % 2 ? "AND(GT(a,0)," : "OR(EQ(a,2),") + alternating + ")";
    not_or = "NOT(OR(EQ(a," + std::to_string(i % 5) + ")," + not_or + "))";
  }
  // SQLite joins at most 64 tables in one query.
  std::string products = "P";
  for (int i = 0; i < 70; ++i)
    products = "product(" + std::string(i % 2 ? "P" : "Q") + "," + products + ")";
  EXPECT_EQ(compare_with_relalg(products + "\n\nP(p int)\n1\n\nQ(q char(1))\n'x'\n", "70 products"),
            verdict::agreed);
  for (const std::string& c : {nots, ors, alternating, not_or}) {
    EXPECT_EQ(compare_with_relalg(with_query("select(R," + c + ")"), c.substr(0, 40)),
              verdict::agreed);
  }
}

struct refusal {
  std::string input;
  sql_dialect dialect;
  std::string finding;  // the first line of the findings
};

TEST(SqlRefusals, WhereSqlCannotGiveRelalgsResult) {
  // Each level's deepest part goes first, where SQLite's parser takes one place for it.
  std::string alternating = "EQ(a,1)", deep_alternating;
  for (int i = 0; i < 260; ++i) {
    alternating = (i % 2 ? "AND(GT(a,0)," : "OR(EQ(a,2),") + alternating + ")";
    if (i == 79) deep_alternating = alternating;
  }
  std::swap(alternating, deep_alternating);
  const refusal cases[] = {
      {with_query("union(R,T)"), sql_dialect::sqlite,
       "input.txt:1:1: error: 'union' of relations with different schemas: 'R' (int, char) and "
       "'T' (char)"},
      // A relation without attributes because of an error: the error is the cause named.
      {with_query("project(union(X,  R),a)"), sql_dialect::sqlite,
       "input.txt:1:15: error: no relation named 'X'"},
      {with_query("union(R,union(X,R))"), sql_dialect::sqlite,
       "input.txt:1:15: error: no relation named 'X'"},
      {with_query("X"), sql_dialect::sqlite, "input.txt:1:1: error: no relation named 'X'"},
      {with_query("join("), sql_dialect::sqlite, "input.txt:1:1: error: 'join' is no operator"},
      {with_query("\xEF\xBB\xBFR"), sql_dialect::sqlite,
       "input.txt:1:1: error: the file starts with a UTF-8 byte-order mark"},
      {with_query("project(R,zz)"), sql_dialect::sqlite,
       "input.txt:1:1: error: the result has no attributes"},
      // Parentheses that follow an AND or OR take three places of SQLite's parser stack.
      {with_query("select(R," + alternating + ")"), sql_dialect::sqlite,
       "input.txt:1:10: error: the condition nests too deeply for SQLite's parser"},
      {with_query("select(R," + deep_alternating + ")"), sql_dialect::duckdb,
       "input.txt:1:10: error: the condition nests 259 levels deep in SQL"},
      {"R\n\nR(a char(3))\n'x\xff'\n", sql_dialect::duckdb,
       "input.txt:4:1: error: relalg stores the text 'x\\xFF' here"},
      {"select(R,EQ(a,'\xc3'))\n\nR(a char(3))\n'x'\n", sql_dialect::postgres,
       "input.txt:1:15: error: relalg compares with the text '\\xC3' here"},
      {"R\n\nR(a char(3))\n'x\0'\n"s, sql_dialect::postgres,
       "input.txt:4:1: error: relalg stores the text 'x\\x00' here"},
  };
  for (const refusal& c : cases) {
    sql_options o;
    o.dialect = c.dialect;
    const sql_translation t = translate_to_sql(c.input, o);
    EXPECT_TRUE(t.script.empty());
    const std::string shown = format_findings("input.txt", c.input, t.findings);
    EXPECT_EQ(shown.substr(0, shown.find('\n')), c.finding) << shown;
  }
}

// What SQL cannot name as it is gets a stable name; the data goes in as relalg stores it.
TEST(SqlAgainstRelalg, NamesAndTextsSqlCannotTakeAsTheyAre) {
  const std::string inputs[] = {
      "R\n\nR( int, b char(3), B int, s1 int)\n1,'x',2,3\n\nR(a int)\n7\n",
      "product(s1,sqlite_x)\n\ns1(a int)\n1\n\nsqlite_x(\"q\" char(2))\n'\"'\n",
      "select(R,EQ(b,'a''b'))\n\nR(a int, b char(3))\n1,'a''b'\n2,'\x80\xff'\n3,x\n",
      "select(R,NEQ(b,'q'))\n\nR(a int, b char(3))\n1,'a\0b'\n2,'a'\n"s,
      "rename(R,N(\xff,\x01,\"))\n\nR(a int, b int, c int)\n1,2,3\n",
      // SQLite and DuckDB hold a name of any length.
      "R\n\nR(" + std::string(70, 'n') + " int)\n1\n",
  };
  for (const std::string& input : inputs)
    EXPECT_EQ(compare_with_relalg(input, input), verdict::agreed);
}

TEST(SqlScript, DialectsSpellTheSameQuery) {
  const std::string input = with_query("select(R,EQ(b,'x'))");
  struct {
    sql_dialect dialect;
    std::string text_column;
  } cases[] = {
      {sql_dialect::sqlite, "\"b\" TEXT"},
      {sql_dialect::duckdb, "\"b\" VARCHAR"},
      {sql_dialect::postgres, "\"b\" text COLLATE \"C\""},
  };
  for (const auto& c : cases) {
    sql_options o;
    o.dialect = c.dialect;
    const std::string script = translate_to_sql(input, o).script;
    EXPECT_NE(script.find(c.text_column), std::string::npos) << script;
    EXPECT_NE(
        script.find("  -- select(R,EQ(b,'x'))\n  s1 AS (SELECT * FROM \"R\" WHERE \"b\" = 'x')"),
        std::string::npos)
        << script;
    EXPECT_NE(script.find("ORDER BY 1, 2;\n"), std::string::npos) << script;
  }
}

// A sub-query written twice in the query is one step; a literal compared with an integer says
// which number it reads as.
TEST(SqlScript, RepeatedStepsOnceAndLiteralsExplained) {
  const std::string script =
      translate_to_sql(
          with_query("minus(project(R,a),project(minus(product(project(R,a),S),R),a))"),
          sql_options{})
          .script;
  EXPECT_EQ(script.find("  -- project(R,a)\n"), script.rfind("  -- project(R,a)\n")) << script;
  const std::string compared = translate_to_sql(with_query("select(R,EQ(a,zz))"), {}).script;
  EXPECT_NE(compared.find("  -- 'zz' names no attribute and is compared with an integer: relalg "
                          "reads it as the number 0\n"),
            std::string::npos)
      << compared;
}

// CSV data: the files hold every data line's record as the reader reads it; the table each once.
TEST(SqlScript, CsvFilesHoldTheRecordsAsRelalgReadsThem) {
  const std::string input =
      "R\n\nR(a int, b char(3))\n1,'x'\n1,'x'\n 99999999999,'\"q'\n7\n\nZ\n\n";
  sql_options o;
  o.csv = true;
  o.csv_dir = "data";
  std::map<std::string, std::string> files;
  const sql_translation t =
      translate_to_sql(input, o, [&files](std::string_view file, std::string_view bytes) {
        files[std::string(file)] += bytes;
        return true;
      });
  ASSERT_TRUE(t.findings.empty());
  const std::map<std::string, std::string> expected = {
      {"1-R.csv", "1,\"x\"\n1,\"x\"\n2147483647,\"\"\"q\"\n7,\"\"\n"}, {"2-Z.csv", ""}};
  EXPECT_EQ(files, expected);
  EXPECT_NE(t.script.find(".import --csv \"data/1-R.csv\" s0\n"), std::string::npos) << t.script;

  // A sink that fails ends the translation.
  const sql_translation failed =
      translate_to_sql(input, o, [](std::string_view, std::string_view) { return false; });
  EXPECT_FALSE(failed.csv_written);
}

// The same script through the sqlite3 shell, with the data loaded by .import, where the shell is
// installed.
TEST(SqlScript, CsvDataThroughTheSqliteShell) {
  if (std::system("sqlite3 -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 shell";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "relalg_sql_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string input = with_query("project(select(product(R,S),OR(EQ(b,d),LT(a,0))),c,b,a)") +
                            "Q(t char(3))\n'a\"b'\n'x'\n";
  sql_options o;
  o.csv = true;
  o.csv_dir = dir.string();
  const sql_translation t =
      translate_to_sql(input, o, [&dir](std::string_view file, std::string_view bytes) {
        std::ofstream(dir / std::string(file), std::ios::binary | std::ios::app)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return true;
      });
  ASSERT_TRUE(t.findings.empty());
  std::ofstream(dir / "script.sql", std::ios::binary) << t.script;
  const std::string command =
      "sqlite3 :memory: < " + (dir / "script.sql").string() + " > " + (dir / "out").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string out = read_whole(dir / "out");
  EXPECT_EQ(out, "2|ab|-4\n2|y|2\n5|ab|-4\n") << t.script;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace relalg
