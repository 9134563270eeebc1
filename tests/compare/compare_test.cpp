// relalg-compare's comparison and counterexample search, checked against brute force: every
// subset of small databases, equivalent rewrites, and the single-change mutants of course queries.
#include "compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "compare_search.h"
#include "syntax.h"

namespace relalg {
namespace {

std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// True when relalg gives the two queries different results on the input text.
bool differ_on(const std::string& input, const std::string& q1, const std::string& q2,
               bool names = false) {
  const catalogue cat = relalg::load_catalogue(input);
  const side_result a = evaluate_side(cat, without_spaces(q1));
  const side_result b = evaluate_side(cat, without_spaces(q2));
  return !same_result(*a.result, *b.result, names);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A small database: header lines and, per header, its data lines.
struct small_db {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> lines;

  size_t size() const {
    size_t n = 0;
    for (const auto& l : lines)
      n += l.size();
    return n;
  }
  // The input text holding the records whose bits are set in `keep` (counted over all blocks).
  std::string text(const std::string& query, uint64_t keep = ~uint64_t{0}) const {
    std::string t = query + "\n";
    size_t bit = 0;
    for (size_t b = 0; b < headers.size(); ++b) {
      t += "\n" + headers[b] + "\n";
      for (const std::string& l : lines[b]) {
        if ((keep >> bit++) & 1) t += l + "\n";
      }
    }
    return t;
  }
};

// A fixed pseudo-random sequence, so that a failure repeats.
struct sequence {
  uint64_t state;
  size_t below(size_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>((state >> 33) % n);
  }
};

small_db random_db(sequence& next) {
  small_db db;
  db.headers = {"R(a int, b int)", "S(b int, c int)", "T(a int, name char(5))"};
  db.lines.resize(3);
  const char* names[] = {"'x'", "'y'"};
  for (size_t b = 0; b < 3; ++b) {
    const size_t n = next.below(4);
    for (size_t k = 0; k < n; ++k) {
      std::string line = std::to_string(1 + next.below(3)) + ",";
      line += b == 2 ? names[next.below(2)] : std::to_string(1 + next.below(3));
      db.lines[b].push_back(line);
    }
  }
  return db;
}

// The data lines of a counterexample file: every non-empty line after the first that is no
// header of `db`.
std::vector<size_t> data_lines(const std::vector<std::string>& lines, const small_db& db) {
  std::vector<size_t> at;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    if (std::find(db.headers.begin(), db.headers.end(), lines[i]) != db.headers.end()) continue;
    at.push_back(i);
  }
  return at;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);)
    lines.push_back(line);
  return lines;
}

std::string join_without(const std::vector<std::string>& lines, size_t skip) {
  std::string t;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i != skip) t += lines[i] + "\n";
  }
  return t;
}

// Pairs of queries over R, S and T that differ on some databases and not on others: comparison
// words, AND and OR, NOT, union and minus, joins, and minus nested in minus.
const std::vector<std::pair<std::string, std::string>> kPairs = {
    {"select(R, GT(a, 1))", "select(R, GTE(a, 1))"},
    {"select(R, AND(EQ(a, 1), EQ(b, 2)))", "select(R, OR(EQ(a, 1), EQ(b, 2)))"},
    {"project(select(product(R, rename(S, S2(sb, c))), EQ(b, sb)), a)",
     "project(select(product(R, rename(S, S2(sb, c))), LTE(b, sb)), a)"},
    {"minus(project(R, a), project(T, a))", "minus(project(T, a), project(R, a))"},
    {"minus(project(R, a), project(T, a))", "project(R, a)"},
    {"union(project(R, a), project(T, a))", "minus(project(R, a), project(T, a))"},
    {"minus(project(R, a), minus(project(R, a), project(T, a)))", "project(T, a)"},
    {"project(select(product(T, rename(R, R2(ra, b))), EQ(a, ra)), name)",
     "project(select(product(T, rename(R, R2(ra, b))), NOT(EQ(a, ra))), name)"},
    {"project(R, b)", "project(S, b)"},
    {"select(R, EQ(a, b))", "select(R, NEQ(a, b))"},
    {"minus(R, select(R, GT(b, 1)))", "select(R, LT(b, 2))"},
    // a relation the catalogue lacks, under a projection: its empty relation is traced
    {"project(Q, a)", "project(R, a)"},
    {"union(project(R, a), project(Q, a))", "project(R, a)"},
};

TEST(CompareSearch, CounterexamplesAgainstEverySubsetOfSmallDatabases) {
  sequence next{7};
  size_t differing = 0;
  for (int round = 0; round < 40; ++round) {
    const small_db db = random_db(next);
    for (const auto& [q1, q2] : kPairs) {
      const std::string input = db.text(q1);
      SCOPED_TRACE("input:\n" + input + "reference: " + q2);
      const compare_outcome c = compare(input, q2, {});
      ASSERT_EQ(c.same, !differ_on(input, q1, q2));
      if (c.same) continue;
      ++differing;
      ASSERT_NE(c.example, nullptr);
      const std::string& found = c.example->input;
      SCOPED_TRACE("counterexample:\n" + found);
      EXPECT_TRUE(differ_on(found, q1, q2));
      // Never one from which a record can be dropped.
      const std::vector<std::string> lines = split_lines(found);
      const std::vector<size_t> at = data_lines(lines, db);
      EXPECT_EQ(at.size(), c.example->records);
      for (const size_t i : at)
        EXPECT_FALSE(differ_on(join_without(lines, i), q1, q2)) << "droppable: " << lines[i];
      if (!c.example->smallest) continue;
      // A smallest one: no subset of the whole data with fewer records differs.
      for (uint64_t keep = 0; keep < (uint64_t{1} << db.size()); ++keep) {
        if (static_cast<size_t>(__builtin_popcountll(keep)) >= c.example->records) continue;
        EXPECT_FALSE(differ_on(db.text(q1, keep), q1, q2)) << "smaller subset " << keep;
      }
    }
  }
  EXPECT_GT(differing, 40u);  // the pairs do part on these databases
}

const char* const kUniversity = RELALG_EXAMPLES_DIR "/university.txt";
const char* const kLibrary = RELALG_COMPARE_DATA "/library.txt";
const char* const kGrades = RELALG_COMPARE_DATA "/grades.txt";

// Each query and a rewrite of it that gives the same result on every database.
struct rewrite {
  const char* file;
  const char* query;
  const char* same;
};
const rewrite kRewrites[] = {
    // selection pushed through a product
    {kUniversity,
     "project(select(product(rename(Enrolled, E(esid, ecid)), product(Students, Courses)), "
     "AND(EQ(esid, sid), AND(EQ(ecid, cid), EQ(title, 'Databases')))), name)",
     "project(select(product(rename(Enrolled, E(esid, ecid)), product(Students, select(Courses, "
     "EQ(title, 'Databases')))), AND(EQ(esid, sid), EQ(ecid, cid))), name)"},
    // commuted AND
    {kUniversity, "select(Courses, AND(GT(cid, 10), EQ(title, 'Compilers')))",
     "select(Courses, AND(EQ(title, 'Compilers'), GT(cid, 10)))"},
    // commuted OR
    {kLibrary, "select(Books, OR(LT(year, 1900), EQ(title, 'Dune')))",
     "select(Books, OR(EQ(title, 'Dune'), LT(year, 1900)))"},
    // double NOT
    {kGrades, "select(Takes, NOT(NOT(GTE(grade, 50))))", "select(Takes, GTE(grade, 50))"},
    // De Morgan
    {kLibrary, "select(Loans, NOT(AND(GT(days, 14), EQ(mid, 1))))",
     "select(Loans, OR(NOT(GT(days, 14)), NOT(EQ(mid, 1))))"},
    {kGrades, "select(Takes, NOT(OR(LT(grade, 50), EQ(cid, 30))))",
     "select(Takes, AND(NOT(LT(grade, 50)), NOT(EQ(cid, 30))))"},
    // NOT of a comparison
    {kGrades, "select(Takes, NOT(LT(grade, 50)))", "select(Takes, GTE(grade, 50))"},
    {kLibrary, "select(Loans, NOT(LTE(days, 14)))", "select(Loans, GT(days, 14))"},
    {kUniversity, "select(Enrolled, NOT(EQ(cid, 10)))", "select(Enrolled, NEQ(cid, 10))"},
};

TEST(Compare, EquivalentRewritesAreNeverToldApart) {
  for (const rewrite& w : kRewrites) {
    const std::string file = read_text(w.file);
    const std::string input = std::string(w.query) + file.substr(file.find('\n'));
    for (const size_t generated : {size_t{0}, size_t{300}}) {
      const compare_outcome c = compare(input, w.same, {false, generated});
      EXPECT_TRUE(c.same) << w.query << "\nagainst " << w.same << "\nwith " << generated
                          << " generated:\n"
                          << format_comparison(c, "query", "rewrite");
    }
  }
}

// ---- Single-change mutants ----

bool word_at(const std::string& q, size_t at, std::string_view word) {
  return q.compare(at, word.size(), word) == 0 && q.size() > at + word.size() &&
         q[at + word.size()] == '(' && (at == 0 || q[at - 1] == '(' || q[at - 1] == ',');
}

// The end of the call that starts at `at` (one past its ")").
size_t call_end(const std::string& q, size_t at) {
  int depth = 0;
  for (size_t i = at; i < q.size(); ++i) {
    if (q[i] == '(') ++depth;
    if (q[i] == ')' && --depth == 0) return i + 1;
  }
  return q.size();
}

// Every single change of `q` (spaces removed): each comparison word for another, AND for OR,
// NOT added to a comparison or dropped, union for minus, minus operands swapped, another
// projected attribute (from `attributes`), an integer literal moved by one.
std::vector<std::string> mutants(const std::string& q, const std::vector<std::string>& attributes) {
  std::vector<std::string> out;
  const std::vector<std::string_view> comparisons = {"EQ", "NEQ", "LT", "LTE", "GT", "GTE"};
  const auto replace = [&](size_t at, size_t n, const std::string& with) {
    out.push_back(q.substr(0, at) + with + q.substr(at + n));
  };
  for (size_t at = 0; at < q.size(); ++at) {
    for (const std::string_view w : comparisons) {
      if (!word_at(q, at, w)) continue;
      for (const std::string_view other : comparisons) {
        if (other != w) replace(at, w.size(), std::string(other));
      }
      const size_t end = call_end(q, at);
      replace(at, end - at, "NOT(" + q.substr(at, end - at) + ")");
    }
    if (word_at(q, at, "AND")) replace(at, 3, "OR");
    if (word_at(q, at, "OR")) replace(at, 2, "AND");
    if (word_at(q, at, "union")) replace(at, 5, "minus");
    if (word_at(q, at, "NOT")) {
      const size_t end = call_end(q, at);
      replace(at, end - at, q.substr(at + 4, end - at - 5));
    }
    if (word_at(q, at, "minus")) {
      replace(at, 5, "union");
      const size_t end = call_end(q, at);
      const std::string text = q.substr(at, end - at);  // the call's pieces point into it
      const call c = describe_call(text);
      replace(at, end - at,
              "minus(" + std::string(c.right.text) + "," + std::string(c.left.text) + ")");
    }
    if (word_at(q, at, "project")) {
      const size_t end = call_end(q, at);
      const std::string text = q.substr(at, end - at);
      const call c = describe_call(text);
      for (const piece& name : c.names) {
        for (const std::string& a : attributes) {
          if (a != name.text) replace(at + name.at, name.text.size(), a);
        }
      }
    }
    const bool starts_number =
        std::isdigit(static_cast<unsigned char>(q[at])) && at > 0 && q[at - 1] == ',';
    if (starts_number) {
      size_t end = at;
      while (end < q.size() && std::isdigit(static_cast<unsigned char>(q[end])))
        ++end;
      const long v = std::stol(q.substr(at, end - at));
      replace(at, end - at, std::to_string(v + 1));
      replace(at, end - at, std::to_string(v - 1));
    }
  }
  return out;
}

struct course {
  const char* file;
  std::vector<std::string> attributes;  // what a projection might name instead
};

TEST(Compare, SingleChangeMutantsAreToldApartWithGeneratedDatabases) {
  const course courses[] = {
      {kUniversity, {"sid", "name", "cid", "title", "esid"}},
      {kLibrary, {"name", "title", "city", "year", "mid"}},
      {kGrades, {"sid", "cid", "grade", "name"}},
  };
  size_t total = 0;
  size_t apart = 0;
  for (const course& k : courses) {
    const std::string file = read_text(k.file);
    const std::string query = without_spaces(file.substr(0, file.find('\n')));
    const std::vector<std::string> made = mutants(query, k.attributes);
    for (const std::string& m : std::set<std::string>(made.begin(), made.end())) {
      if (m == query) continue;  // a change that changes nothing (a name for itself)
      ++total;
      const compare_outcome c = compare(file, m, {false, 300});
      if (!c.same) {
        ++apart;
        continue;
      }
      ADD_FAILURE() << k.file << ": not told apart:\n  " << query << "\n  " << m;
    }
  }
  std::cout << "single-change mutants told apart: " << apart << " of " << total << "\n";
}

}  // namespace
}  // namespace relalg
