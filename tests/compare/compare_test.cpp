// relalg-compare's comparison and counterexample search, checked against brute force: every
// subset of small databases, equivalent rewrites, and the single-change mutants of course queries.
#include "compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "compare_generate.h"
#include "compare_rules.h"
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

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);)
    lines.push_back(line);
  return lines;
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
};

// The records only each side gives on an input, as data lines.
result_difference difference_on(const std::string& input, const std::string& q1,
                                const std::string& q2) {
  const catalogue cat = relalg::load_catalogue(input);
  const side_result a = evaluate_side(cat, without_spaces(q1));
  const side_result b = evaluate_side(cat, without_spaces(q2));
  return differ(*a.result, *b.result, false);
}

// True when the two differ on `input` by a record of the data's own difference, on its side.
bool shows_own(const std::string& input, const std::string& q1, const std::string& q2,
               const result_difference& data) {
  const result_difference d = difference_on(input, q1, q2);
  const auto any_in = [](const std::vector<std::string>& part,
                         const std::vector<std::string>& whole) {
    return std::any_of(part.begin(), part.end(), [&](const std::string& l) {
      return std::find(whole.begin(), whole.end(), l) != whole.end();
    });
  };
  return any_in(d.only_first, data.only_first) || any_in(d.only_second, data.only_second);
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream s(line);
  for (std::string one; std::getline(s, one, ',');)
    f.push_back(one);
  return f;
}

// Written here again from its definition, not taken from the library: every value of
// block `from`'s attribute `from_at` appears at `to_at` in block `to`, where it is unique over
// at least two distinct records; under another name, its distinct values are at least half of
// those there; and no chain of them leads from `to` back to `from`.
struct dependency {
  size_t from, from_at, to, to_at;
};
std::vector<dependency> dependencies_of(const small_db& db) {
  std::vector<dependency> deps;
  std::vector<std::vector<std::vector<std::string>>> recs(db.headers.size());
  // The attribute names of each header: "R(a int, b int)" gives a and b.
  std::vector<std::vector<std::string>> names;
  for (const std::string& h : db.headers) {
    names.emplace_back();
    std::stringstream s(h.substr(h.find('(') + 1));
    for (std::string one; std::getline(s, one, ',');)
      names.back().push_back(
          one.substr(one.find_first_not_of(' '),
                     one.find(' ', one.find_first_not_of(' ')) - one.find_first_not_of(' ')));
  }
  for (size_t b = 0; b < db.headers.size(); ++b) {
    std::set<std::string> distinct(db.lines[b].begin(), db.lines[b].end());
    for (const std::string& l : distinct)
      recs[b].push_back(fields_of(l));
  }
  for (size_t to = 0; to < recs.size(); ++to) {
    if (recs[to].size() < 2) continue;
    for (size_t to_at = 0; to_at < recs[to][0].size(); ++to_at) {
      std::set<std::string> values;
      for (const auto& r : recs[to])
        values.insert(r[to_at]);
      if (values.size() != recs[to].size()) continue;
      for (size_t from = 0; from < recs.size(); ++from) {
        if (from == to || recs[from].empty()) continue;
        for (size_t from_at = 0; from_at < recs[from][0].size(); ++from_at) {
          const bool same_kind =
              (recs[from][0][from_at][0] == '\'') == (recs[to][0][to_at][0] == '\'');
          const bool all_in = std::all_of(recs[from].begin(), recs[from].end(),
                                          [&](const auto& r) { return values.count(r[from_at]); });
          std::set<std::string> distinct;
          for (const auto& r : recs[from])
            distinct.insert(r[from_at]);
          const bool references =
              names[from][from_at] == names[to][to_at] || 2 * distinct.size() >= values.size();
          if (same_kind && all_in && references) deps.push_back({from, from_at, to, to_at});
        }
      }
    }
  }
  // None that leads from a relation back to itself, through any number of others.
  const size_t n = db.headers.size();
  std::vector<std::vector<bool>> reaches(n, std::vector<bool>(n, false));
  for (const dependency& d : deps)
    reaches[d.from][d.to] = true;
  for (size_t round = 0; round < n; ++round) {
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = 0; b < n; ++b) {
        for (size_t c = 0; c < n; ++c) {
          if (reaches[a][b] && reaches[b][c]) reaches[a][c] = true;
        }
      }
    }
  }
  std::erase_if(deps, [&](const dependency& d) { return reaches[d.to][d.from]; });
  return deps;
}

// The data lines of an input text, each with its block (by header), in order.
std::vector<std::pair<size_t, std::string>> records_in(const std::string& text,
                                                       const small_db& db) {
  std::vector<std::pair<size_t, std::string>> out;
  size_t block = 0;
  const std::vector<std::string> lines = split_lines(text);
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto h = std::find(db.headers.begin(), db.headers.end(), lines[i]);
    if (h != db.headers.end()) {
      block = static_cast<size_t>(h - db.headers.begin());
    } else if (!lines[i].empty()) {
      out.emplace_back(block, lines[i]);
    }
  }
  return out;
}

// The input text holding `records`.
std::string text_of(const small_db& db, const std::string& query,
                    const std::vector<std::pair<size_t, std::string>>& records) {
  std::string t = query + "\n";
  for (size_t b = 0; b < db.headers.size(); ++b) {
    t += "\n" + db.headers[b] + "\n";
    for (const auto& [block, line] : records) {
      if (block == b) t += line + "\n";
    }
  }
  return t;
}

// True when `rec` has a value some dependency points to in the data, and the record it points
// to is not in `records`: a dangling record.
bool dangles_one(const small_db&, const std::vector<dependency>& deps,
                 const std::pair<size_t, std::string>& rec,
                 const std::vector<std::pair<size_t, std::string>>& records) {
  for (const dependency& d : deps) {
    if (d.from != rec.first) continue;
    const std::string value = fields_of(rec.second)[d.from_at];
    const bool there = std::any_of(records.begin(), records.end(), [&](const auto& r) {
      return r.first == d.to && fields_of(r.second)[d.to_at] == value;
    });
    if (!there) return true;
  }
  return false;
}
bool dangles(const small_db& db, const std::vector<dependency>& deps,
             const std::vector<std::pair<size_t, std::string>>& records) {
  return std::any_of(records.begin(), records.end(),
                     [&](const auto& r) { return dangles_one(db, deps, r, records); });
}

// `records` without record `i` and every record that then dangles, until none does.
std::vector<std::pair<size_t, std::string>> without_and_dependents(
    const small_db& db, const std::vector<dependency>& deps,
    std::vector<std::pair<size_t, std::string>> records, size_t i) {
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (size_t k = 0; k < records.size(); ++k) {
      if (!dangles_one(db, deps, records[k], records)) continue;
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(k));
      dropped = true;
      break;
    }
  }
  return records;
}

// Every counterexample shows a record of the data's own difference on its side, holds no
// record whose value the data's inclusions point to without the record it points to, loses
// that when any record goes (with what needs it); one called the smallest has no smaller part
// of the data that keeps both.
TEST(CompareSearch, CounterexamplesAgainstEverySubsetOfSmallDatabases) {
  sequence next{7};
  size_t differing = 0;
  size_t with_dependencies = 0;
  for (int round = 0; round < 40; ++round) {
    const small_db db = random_db(next);
    const std::vector<dependency> all_deps = dependencies_of(db);
    for (const auto& [q1, q2] : kPairs) {
      const std::string input = db.text(q1);
      SCOPED_TRACE("input:\n" + input + "reference: " + q2);
      const compare_outcome c = compare(input, q2, {});
      ASSERT_FALSE(c.cannot_compare);
      ASSERT_EQ(c.same, !differ_on(input, q1, q2));
      if (c.same) continue;
      ++differing;
      const result_difference data = difference_on(input, q1, q2);
      ASSERT_NE(c.example, nullptr);
      const std::string& found = c.example->input;
      SCOPED_TRACE("counterexample:\n" + found);
      EXPECT_TRUE(shows_own(found, q1, q2, data));
      const std::vector<std::pair<size_t, std::string>> kept = records_in(found, db);
      EXPECT_EQ(kept.size(), c.example->records);
      // Only relations the queries name are in a counterexample: inclusions between those.
      std::vector<dependency> deps;
      for (const dependency& d : all_deps) {
        if (found.find(db.headers[d.from]) != std::string::npos &&
            found.find(db.headers[d.to]) != std::string::npos)
          deps.push_back(d);
      }
      with_dependencies += deps.empty() ? 0 : 1;
      EXPECT_FALSE(dangles(db, deps, kept));
      for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_FALSE(
            shows_own(text_of(db, q1, without_and_dependents(db, deps, kept, i)), q1, q2, data))
            << "droppable: " << kept[i].second;
      }
      if (!c.example->smallest) continue;
      for (uint64_t keep = 0; keep < (uint64_t{1} << db.size()); ++keep) {
        if (static_cast<size_t>(__builtin_popcountll(keep)) >= c.example->records) continue;
        const std::string smaller = db.text(q1, keep);
        if (dangles(db, deps, records_in(smaller, db))) continue;
        EXPECT_FALSE(shows_own(smaller, q1, q2, data)) << "smaller subset " << keep;
      }
    }
  }
  EXPECT_GT(differing, 40u);          // the pairs do part on these databases
  EXPECT_GT(with_dependencies, 10u);  // and inclusions are there to keep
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
      const compare_outcome c = compare(input, w.same, {false, generated, {}});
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
      const compare_outcome c = compare(file, m, {false, 300, {}});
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

namespace relalg {
namespace {

// ---- The clinic: foreign-key-like relations, and questions with minus, NOT and NOT of NOT ----

const char* const kClinic = RELALG_COMPARE_DATA "/clinic.txt";

// The clinic's foreign keys, written down here rather than found: (relation, attribute) in
// (relation, attribute), positions in the headers of clinic.txt.
struct foreign_key {
  std::string from;
  size_t from_at;
  std::string to;
  size_t to_at;
};
const std::vector<foreign_key> kClinicKeys = {
    {"Visits", 1, "Patients", 0},
    {"Visits", 2, "Doctors", 0},
    {"Prescriptions", 0, "Visits", 0},
    {"Prescriptions", 1, "Drugs", 0},
};

// The records of an input text by relation name (line 1 and the headers are not records).
std::map<std::string, std::vector<std::vector<std::string>>> clinic_records(
    const std::string& text) {
  std::map<std::string, std::vector<std::vector<std::string>>> out;
  std::string block;
  const std::vector<std::string> lines = split_lines(text);
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      block.clear();
    } else if (block.empty()) {
      block = lines[i].substr(0, lines[i].find('('));
      out[block];
    } else {
      out[block].push_back(fields_of(lines[i]));
    }
  }
  return out;
}

// A record of a relation the text shows whose foreign key names no record the text shows.
std::string dangling_in(const std::string& text) {
  const auto recs = clinic_records(text);
  for (const foreign_key& k : kClinicKeys) {
    if (!recs.count(k.from) || !recs.count(k.to)) continue;
    for (const auto& r : recs.at(k.from)) {
      const bool there = std::any_of(recs.at(k.to).begin(), recs.at(k.to).end(),
                                     [&](const auto& t) { return t[k.to_at] == r[k.from_at]; });
      if (!there) return k.from + " record with " + r[k.from_at];
    }
  }
  return "";
}

std::string with_query(const std::string& file, const std::string& query) {
  return query + file.substr(file.find('\n'));
}

TEST(Compare, ClinicMutantsShowTheDatasOwnRecordAndNoDanglingRecord) {
  const std::vector<std::string> questions = {
      // minus: patients without a visit
      "project(select(product(Patients,rename(minus(project(Patients,pid),project(Visits,pid)),"
      "N(npid))),EQ(pid,npid)),name)",
      // NOT: patients who saw a doctor outside surgery
      "project(select(product(Visits,rename(Doctors,D(ddid,dname,field))),AND(EQ(did,ddid),"
      "NOT(EQ(field,'Surgery')))),pid)",
      // NOT of NOT, through minus: patients whose every visit was to a surgeon
      "minus(project(Visits,pid),project(select(product(Visits,rename(Doctors,D(ddid,dname,"
      "field))),AND(EQ(did,ddid),NOT(EQ(field,'Surgery')))),pid))",
      // NOT of NOT in a condition, and a join through a key
      "project(select(product(Prescriptions,rename(Drugs,G(gdrug,maxdose))),AND(EQ(drug,gdrug),"
      "NOT(NOT(LT(dose,maxdose))))),vid)",
  };
  const std::vector<std::string> attributes = {"pid", "name", "did", "vid", "drug", "dose"};
  const std::string file = read_text(kClinic);
  size_t on_data = 0;
  size_t generated = 0;
  for (const std::string& question : questions) {
    const std::vector<std::string> made = mutants(question, attributes);
    for (const std::string& m : std::set<std::string>(made.begin(), made.end())) {
      if (m == question) continue;
      const std::string input = with_query(file, m);
      const compare_outcome c = compare(input, question, {false, 100, {}});
      if (c.same || c.cannot_compare) continue;
      SCOPED_TRACE("mutant: " + m + "\nquestion: " + question);
      // Another number, kind or order of attributes: said in one line, no counterexample.
      if (c.difference.schemas_differ || c.reordered) {
        EXPECT_EQ(c.example, nullptr);
        continue;
      }
      ASSERT_NE(c.example, nullptr) << format_comparison(c, "mutant", "question");
      const std::string& found = c.example->input;
      SCOPED_TRACE("counterexample:\n" + found);
      EXPECT_EQ(dangling_in(found), "");
      if (c.example->generated) {
        ++generated;
        continue;
      }
      ++on_data;
      const result_difference data = difference_on(input, m, question);
      EXPECT_TRUE(shows_own(found, m, question, data));
      // The record named is one of them, on its side.
      const std::vector<std::string>& side =
          c.example->own_second ? data.only_second : data.only_first;
      EXPECT_NE(std::find(side.begin(), side.end(), c.example->own_record), side.end())
          << c.example->own_record;
    }
  }
  std::cout << "clinic mutants: " << on_data << " differ on the data, " << generated
            << " on a generated database\n";
  EXPECT_GT(on_data, 40u);
}

// Every generated database keeps the data's keys unique and its inclusions: a visit's patient
// and doctor are there, and no two patients share a pid.
TEST(Compare, GeneratedDatabasesKeepKeysAndInclusions) {
  const std::string file = read_text(kClinic);
  const std::string query =
      "project(select(product(Prescriptions,rename(Visits,V(vvid,pid,did,day))),EQ(vid,vvid)),"
      "drug)";
  const std::string input = with_query(file, query + ",Patients,Doctors");
  search_frame frame;
  frame.query_line = "x";
  frame.first_query = query;
  frame.second_query = "product(Patients,Doctors)";
  const catalogue cat = load_catalogue(input);
  for (size_t b = 0; b < cat.relations.size(); ++b) {
    if (cat.relations[b]->rname != "Drugs") frame.blocks.push_back(b);
  }
  frame.headers.assign(frame.blocks.size(), "");
  data_rules rules;
  std::string error;
  ASSERT_TRUE(rules_of(frame, cat, {}, rules, error)) << error;
  database_maker maker(frame, cat, rules);
  EXPECT_TRUE(maker.next().empty());
  size_t records = 0;
  for (int i = 0; i < 300; ++i) {
    const std::vector<candidate> db = maker.next();
    // Every relation's header, the empty ones too, so that a missing patient shows.
    std::string text = "x\n";
    std::map<size_t, std::set<std::string>> keys;  // block -> first fields seen
    for (const size_t b : frame.blocks) {
      text += "\n" + cat.relations[b]->rname + "(...)\n";
      for (const candidate& c : db) {
        if (c.block != b) continue;
        text += c.line + "\n";
        ++records;
        if (cat.relations[b]->rname != "Prescriptions") {
          EXPECT_TRUE(keys[b].insert(c.fields[0]).second) << "repeated key " << c.line;
        }
        // A day comes from the data's days (2 to 12) or the literals' neighbours, none below 2.
        if (cat.relations[b]->rname == "Visits") {
          EXPECT_GE(std::stoi(c.fields[3]), 2) << c.line;
        }
      }
    }
    EXPECT_EQ(dangling_in(text), "") << text;
  }
  EXPECT_GT(records, 300u);
}

TEST(Compare, ConstraintLines) {
  struct row {
    const char* line;
    bool ok;
    const char* from;
    size_t attributes;
  };
  const row rows[] = {
      {"constraint Visits(pid) in Patients(pid)", true, "Visits", 1},
      {"  constraint Visits( pid ,did )  in  Pairs(a, b)\r", true, "Visits", 2},
      {"constraint Visits(pid) in Patients", false, "", 0},
      {"constraint Visits(pid, did) in Patients(pid)", false, "", 0},
      {"constraint Visits(pid) Patients(pid)", false, "", 0},
      {"Visits(pid) in Patients(pid)", false, "", 0},
      {"constraintVisits(pid) in Patients(pid)", false, "", 0},
      {"constraint Visits() in Patients(pid)", false, "", 0},
      {"constraint Visits(pid) in Patients(pid) and more", false, "", 0},
  };
  for (const row& r : rows) {
    declared_constraint d;
    std::string error;
    EXPECT_EQ(parse_constraint_line(r.line, d, error), r.ok) << r.line << ": " << error;
    if (!r.ok) {
      EXPECT_FALSE(error.empty()) << r.line;
      continue;
    }
    EXPECT_EQ(d.from, r.from);
    EXPECT_EQ(d.from_attributes.size(), r.attributes);
    EXPECT_EQ(d.to_attributes.size(), r.attributes);
  }
}

TEST(Compare, InclusionsFoundInTheClinicAreItsForeignKeys) {
  const std::string file = read_text(kClinic);
  const std::string input =
      with_query(file,
                 "product(product(Patients,Doctors),product(Visits,product(Drugs,"
                 "Prescriptions)))");
  search_frame frame;
  const catalogue cat = load_catalogue(input);
  for (size_t b = 0; b < cat.relations.size(); ++b)
    frame.blocks.push_back(b);
  data_rules rules;
  std::string error;
  ASSERT_TRUE(rules_of(frame, cat, {}, rules, error));
  std::set<std::string> found;
  for (const inclusion& inc : rules.inclusions) {
    found.insert(cat.relations[inc.from]->rname + "." +
                 (*cat.relations[inc.from]->schema)[inc.from_at[0]]->name + " in " +
                 cat.relations[inc.to]->rname + "." +
                 (*cat.relations[inc.to]->schema)[inc.to_at[0]]->name);
  }
  const std::set<std::string> expected = {"Visits.pid in Patients.pid", "Visits.did in Doctors.did",
                                          "Prescriptions.vid in Visits.vid",
                                          "Prescriptions.drug in Drugs.drug"};
  EXPECT_EQ(found, expected);
  // Under another name, two small numbers inside a run of six ids are no reference to them;
  // a reference that names most of them is.
  const std::string ids =
      "x\n\nS(sid int)\n1\n2\n3\n4\n5\n6\n\nE(student int, level int)\n1,1\n2,2\n3,1\n"
      "5,2\n";
  search_frame two;
  const catalogue ids_cat = load_catalogue(ids);
  two.blocks = {0, 1};
  ASSERT_TRUE(rules_of(two, ids_cat, {}, rules, error));
  ASSERT_EQ(rules.inclusions.size(), 1u);
  EXPECT_EQ(rules.inclusions[0].from_at, std::vector<size_t>{0});
  // Two runs of the same ids point at each other: a coincidence, not a foreign key.
  const catalogue runs = load_catalogue("x\n\nA(id int)\n1\n2\n3\n\nB(id int)\n1\n2\n3\n");
  ASSERT_TRUE(rules_of(two, runs, {}, rules, error));
  EXPECT_TRUE(rules.inclusions.empty());
  // A third relation whose ids lie in both points at each of them: those inclusions stay.
  const catalogue three =
      load_catalogue("x\n\nA(id int)\n1\n2\n3\n\nB(id int)\n1\n2\n3\n\nD(id int)\n1\n2\n");
  search_frame abd;
  abd.blocks = {0, 1, 2};
  ASSERT_TRUE(rules_of(abd, three, {}, rules, error));
  ASSERT_EQ(rules.inclusions.size(), 2u);
  for (const inclusion& inc : rules.inclusions)
    EXPECT_EQ(inc.from, 2u);
  // A declared constraint naming an attribute the relation lacks is refused with its name.
  declared_constraint d{"Visits", {"doctor"}, "Doctors", {"did"}};
  EXPECT_FALSE(rules_of(frame, cat, {d}, rules, error));
  EXPECT_NE(error.find("doctor"), std::string::npos) << error;
}

// Nothing is called the same, or different, where a query names a relation the data lacks or
// relalg writes a message on it: the report says why, first.
TEST(Compare, CannotCompareSaysWhy) {
  struct row {
    const char* input;
    const char* reference;
    const char* first_line;
  };
  const row rows[] = {
      {"select(Courses, GT(cid, 15))\n", "select(Courses, GTE(cid, 15))",
       "cannot compare: the data holds no relation named Courses, which answer.txt's query "
       "names"},
      {"project(R, a)\n\nR(a int)\n1\n", "project(Q, a)",
       "cannot compare: the data holds no relation named Q, which the reference's query names"},
      {"project(R, a)\n\nR(a int)\n1\n", "select(R, FOO(a, 1))",
       "cannot compare: relalg writes this evaluating the reference's query:"},
      {"select(R, GT(a, b))\n\nR(a int, b char(5))\n1,'x'\n", "R",
       "cannot compare: relalg writes this evaluating answer.txt's query:"},
  };
  for (const row& r : rows) {
    for (const size_t generated : {size_t{0}, size_t{20}}) {
      const compare_outcome c = compare(r.input, r.reference, {false, generated, {}});
      EXPECT_TRUE(c.cannot_compare) << r.input;
      EXPECT_FALSE(c.same);
      EXPECT_EQ(c.example, nullptr);
      const std::string report = format_comparison(c, "answer.txt", "the reference");
      EXPECT_EQ(report.substr(0, report.find('\n')), r.first_line) << report;
    }
  }
}

// "The smallest" only where the search proved it; the attributes in another order said so.
TEST(Compare, PlainWords) {
  const std::string file = read_text(kClinic);
  compare_outcome c = compare(with_query(file, "project(Patients, name)"),
                              "project(select(Patients, NEQ(city, 'Hull')), name)", {});
  ASSERT_NE(c.example, nullptr);
  EXPECT_TRUE(c.example->smallest);
  EXPECT_NE(format_comparison(c, "a", "b").find("the smallest counterexample (1 record)"),
            std::string::npos);
  c.example->smallest = false;
  const std::string unproved = format_comparison(c, "a", "b");
  EXPECT_NE(unproved.find("a small counterexample (1 record):"), std::string::npos);
  EXPECT_EQ(unproved.find("smallest"), std::string::npos) << unproved;
  EXPECT_EQ(unproved.find("bound"), std::string::npos) << unproved;

  const compare_outcome r =
      compare(with_query(file, "project(Patients, name, pid)"), "project(Patients, pid, name)", {});
  EXPECT_TRUE(r.reordered);
  EXPECT_EQ(r.example, nullptr);
  const compare_outcome ints =
      compare(with_query(file, "project(Visits, did, pid)"), "project(Visits, pid, did)", {});
  EXPECT_TRUE(ints.reordered);
  EXPECT_EQ(format_comparison(ints, "a", "b").find("only"), std::string::npos);
  // Records that differ beyond the order are no reordering.
  const compare_outcome other =
      compare(with_query(file, "project(Visits, did, pid)"), "project(Visits, pid, vid)", {});
  EXPECT_FALSE(other.reordered);
}

}  // namespace
}  // namespace relalg
