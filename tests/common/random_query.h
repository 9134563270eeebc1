// Random relations and random well-typed queries over all six operators and every condition
// word, each with its SQL translation: the differential test's generator, shared with every test
// that needs many varied queries. The same seed gives the same relations and queries on every
// platform.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace relalg::test {

// splitmix64: the same sequence on every platform, unlike the standard distributions.
class rng {
 public:
  explicit rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    // The state moves on before it is mixed, so a seed of 0 works like any other. The sums and
    // products wrap modulo 2^64, which unsigned arithmetic defines.
    uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // The result lies in 0 to n - 1. n must be positive: 0 would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // v must not be empty, and the reference returned lasts only as long as v does.
    return v[static_cast<size_t>(below(static_cast<int>(v.size())))];
  }

 private:
  uint64_t s_;
};

struct column {
  std::string name;
  bool is_char;
};

struct table {
  std::string name;
  std::vector<column> cols;
  std::vector<std::vector<std::string>> rows;  // field texts as they stand in the data line
};

// One query in both notations, with the columns of its result. The operator functions below build
// all three members together, so they must keep describing the same result.
struct query {
  std::string text;
  std::string sql;  // columns always named c0, c1, ...
  std::vector<column> cols;
};

inline const std::vector<std::string> kTexts = {"",  "a",    "b",    "ab",        "B",   "a'b",
                                                "'", "\x80", "\xff", "z\xc3\xa9", "a b", "(x)"};
// Unlike kTexts, this has no text with a parenthesis or a space: quotes do not protect parentheses
// when relalg cuts a query, so such texts appear only in the data.
inline const std::vector<std::string> kLiterals = {"",  "a",    "b",    "ab",        "B",
                                                   "'", "\x80", "\xff", "z\xc3\xa9", "a'b"};
// Small values that collide often, so that comparisons and set operations find matches, plus both
// ends of the 32-bit range.
inline const std::vector<int64_t> kInts = {-3, -2, -1, 0, 1, 2, 3, 2147483647, -2147483648LL};
inline const std::vector<std::string> kNames = {"a", "b", "c", "d", "x", "y"};

// Doubles each quote, as SQL requires: a'b becomes 'a''b'.
inline std::string sql_text(const std::string& s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Compares kinds position by position and ignores names, which is what a set operation needs of
// its operands.
inline bool same_kinds(const std::vector<column>& a, const std::vector<column>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_char != b[i].is_char) return false;
  }
  return true;
}

// The constructor fills the tables, then any() builds queries over them. Everything draws from the
// one generator g_, so adding, removing or moving a draw changes all that follows for a given
// seed.
class generator {
 public:
  explicit generator(uint64_t seed) : g_(seed) {
    // Table t takes entry t % 3, so U has the kinds of R, and V those of S. That gives set
    // operations different tables that fit together.
    const std::vector<std::vector<bool>> kinds = {{false, true, false}, {true, false}, {false}};
    const char* names[] = {"R", "S", "T", "U", "V"};
    for (int t = 0; t < 5; ++t) {
      table tb;
      tb.name = names[t];
      // Names are drawn independently, so a table may hold the same name twice, even with
      // different kinds.
      for (bool is_char : kinds[static_cast<size_t>(t % 3)])
        tb.cols.push_back({g_.pick(kNames), is_char});
      // 0 to 7 rows, so empty tables occur too.
      const int rows = g_.below(8);
      for (int i = 0; i < rows; ++i) {
        std::vector<std::string> row;
        for (const column& c : tb.cols) {
          row.push_back(c.is_char ? "'" + g_.pick(kTexts) + "'" : std::to_string(g_.pick(kInts)));
        }
        tb.rows.push_back(row);
      }
      tables.push_back(tb);
    }
  }

  std::vector<table> tables;

  // The query line and a blank line, then for each table a header such as "S(a char(5), b int)",
  // its rows and a closing blank line.
  std::string input_file(const std::string& query_text) const {
    std::string out = query_text + "\n\n";
    for (const table& t : tables) {
      out += t.name + "(";
      for (size_t i = 0; i < t.cols.size(); ++i) {
        if (i > 0) out += ", ";
        out += t.cols[i].name + (t.cols[i].is_char ? " char(5)" : " int");
      }
      out += ")\n";
      for (const auto& row : t.rows) {
        for (size_t i = 0; i < row.size(); ++i)
          out += (i > 0 ? "," : "") + row[i];
        out += "\n";
      }
      out += "\n";
    }
    return out;
  }

  // Every recursive call passes a smaller depth, and depth 0 gives a plain table, so this ends.
  query any(int depth) {
    if (depth <= 0) return base(g_.pick(tables));
    switch (g_.below(7)) {
      case 0:
        return base(g_.pick(tables));
      case 1:
        return select(any(depth - 1), depth);
      case 2:
        return project(any(depth - 1));
      case 3:
        // products_ counts over the generator's whole life, not per query. Once it reaches two,
        // this case returns just a smaller query, which keeps results from growing too large.
        return products_ < 2 ? product(any(depth - 1), any(depth - 1)) : any(depth - 1);
      case 4:
        return set_op(any(depth - 1), depth, true);
      case 5:
        return set_op(any(depth - 1), depth, false);
      default:
        return rename(any(depth - 1));
    }
  }

 private:
  rng g_;
  int products_ = 0;

  // The star passes on the SQL table's own column names, so that table must name its columns c0,
  // c1, ... for the enclosing queries to find them. DISTINCT starts every query off free of
  // duplicates, and the other operators keep it so.
  query base(const table& t) { return {t.name, "SELECT DISTINCT * FROM " + t.name, t.cols}; }

  // A query whose columns have the given kinds: from a matching table, or else the operand itself.
  query like(const query& shape, int depth) {
    // A rejected draw still uses up random numbers and may raise products_.
    for (int attempt = 0; attempt < 4; ++attempt) {
      query q = any(depth - 1);
      if (same_kinds(q.cols, shape.cols)) return q;
    }
    return g_.chance(50) ? select(shape, depth) : shape;
  }

  // No DISTINCT is needed, since the operand has no duplicate rows and a selection adds none.
  query select(const query& sub, int depth) {
    auto [cond, sql] = condition(sub.cols, depth);
    return {"select(" + sub.text + "," + cond + ")", "SELECT * FROM (" + sub.sql + ") WHERE " + sql,
            sub.cols};
  }

  query project(const query& sub) {
    std::vector<std::string> names;
    std::string sql;
    std::vector<column> cols;
    const int n = 1 + g_.below(3);
    for (int i = 0; i < n; ++i) {
      // Mostly names of the operand (the first entry of a name is taken), now and then a stranger.
      const std::string name =
          g_.chance(85)
              ? sub.cols[static_cast<size_t>(g_.below(static_cast<int>(sub.cols.size())))].name
              : "zz";
      // A stranger stays in relalg's text but adds no SQL column, as no table or rename ever uses
      // "zz".
      names.push_back(name);
      for (size_t p = 0; p < sub.cols.size(); ++p) {
        if (sub.cols[p].name != name) continue;
        // Renumbers by output position: names b, zz, a over columns (a, b) give "c1 AS c0, c0 AS
        // c1".
        sql += (cols.empty() ? "" : ", ") + std::string("c") + std::to_string(p) + " AS c" +
               std::to_string(cols.size());
        cols.push_back(sub.cols[p]);
        break;
      }
    }
    if (cols.empty()) return sub;  // a record without values has no SQL counterpart
    std::string text = "project(" + sub.text;
    for (const std::string& name : names)
      text += "," + name;
    return {text + ")", "SELECT DISTINCT " + sql + " FROM (" + sub.sql + ")", cols};
  }

  query product(const query& a, const query& b) {
    ++products_;
    std::string sql;
    std::vector<column> cols;
    for (size_t i = 0; i < a.cols.size(); ++i) {
      sql += (cols.empty() ? "l.c" : ", l.c") + std::to_string(i) + " AS c" +
             std::to_string(cols.size());
      cols.push_back(a.cols[i]);
    }
    for (size_t i = 0; i < b.cols.size(); ++i) {
      // Numbering goes on after the left operand: two columns and then one give l.c0 AS c0, l.c1
      // AS c1, r.c0 AS c2. The leading comma is right because every query has at least one column.
      sql += ", r.c" + std::to_string(i) + " AS c" + std::to_string(cols.size());
      cols.push_back(b.cols[i]);
    }
    return {"product(" + a.text + "," + b.text + ")",
            "SELECT " + sql + " FROM (" + a.sql + ") AS l CROSS JOIN (" + b.sql + ") AS r", cols};
  }

  // The second operand matches by position only; the result keeps the first one's names.
  query set_op(const query& a, int depth, bool is_union) {
    const query b = like(a, depth);
    return {std::string(is_union ? "union(" : "minus(") + a.text + "," + b.text + ")",
            "SELECT * FROM (" + a.sql + ") " + (is_union ? "UNION" : "EXCEPT") +
                " SELECT * FROM (" + b.sql + ")",
            a.cols};
  }

  query rename(const query& sub) {
    // The SQL stays as it is, because it refers to columns by position and a rename changes only
    // names.
    query q = sub;
    if (g_.chance(20)) {
      q.text = "rename(" + sub.text + ",W)";
      return q;
    }
    q.text = "rename(" + sub.text + ",W(";
    for (size_t i = 0; i < q.cols.size(); ++i) {
      q.cols[i].name = g_.pick(kNames);
      q.text += (i > 0 ? "," : "") + q.cols[i].name;
    }
    q.text += "))";
    return q;
  }

  // The column an attribute name stands for in a condition: the last entry of that name.
  static size_t resolve(const std::vector<column>& cols, const std::string& name) {
    // Over (a, b, a) the name a gives 2, whereas project takes entry 0. Callers pass names found
    // in cols, so the starting 0 never stands for a missing name.
    size_t at = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
      if (cols[i].name == name) at = i;
    }
    return at;
  }

  // Returns relalg's form, then the SQL form. They differ only for a text with a quote, which
  // relalg takes undoubled.
  std::pair<std::string, std::string> literal(bool is_char) {
    if (is_char) {
      const std::string& s = g_.pick(kLiterals);
      return {"'" + s + "'", sql_text(s)};
    }
    const std::string n = std::to_string(g_.pick(kInts));
    return {n, n};
  }

  std::pair<std::string, std::string> condition(const std::vector<column>& cols, int depth) {
    // At depth 0 only a comparison is left, which ends the recursion; above that, half the draws
    // give one.
    const int kind = depth > 0 ? g_.below(6) : 3;
    if (kind == 0) {
      auto [c, s] = condition(cols, depth - 1);
      return {"NOT(" + c + ")", "NOT (" + s + ")"};
    }
    if (kind == 1 || kind == 2) {
      auto [c1, s1] = condition(cols, depth - 1);
      auto [c2, s2] = condition(cols, depth - 1);
      const char* word = kind == 1 ? "AND" : "OR";
      return {std::string(word) + "(" + c1 + "," + c2 + ")",
              "(" + s1 + ") " + word + " (" + s2 + ")"};
    }
    static const char* kWords[] = {"EQ", "NEQ", "LT", "LTE", "GT", "GTE"};
    // Paired with kWords by index, so both lists must keep the same order.
    static const char* kSql[] = {"=", "<>", "<", "<=", ">", ">="};
    const int w = g_.below(6);
    const std::string& name =
        cols[static_cast<size_t>(g_.below(static_cast<int>(cols.size())))].name;
    const size_t li = resolve(cols, name);
    // The kind comes from the entry the name resolves to, which may not be the entry drawn.
    const bool is_char = cols[li].is_char;
    std::string left = name, left_sql = "c" + std::to_string(li);
    std::string right, right_sql;
    std::vector<std::string> same_kind;
    for (const column& c : cols) {
      if (c.is_char == is_char) same_kind.push_back(c.name);
    }
    if (g_.chance(30)) {
      right = g_.pick(same_kind);
      const size_t ri = resolve(cols, right);
      // A name listed for one entry can resolve to a later one of the other kind: over (x char, a
      // char, x int), comparing a with x would mix kinds. A condition that is always true takes
      // its place, written in SQL as a bare 1.
      if (cols[ri].is_char != is_char) return {"EQ(1,1)", "1"};
      right_sql = "c" + std::to_string(ri);
    } else {
      std::tie(right, right_sql) = literal(is_char);
    }
    // Both notations swap together, so the operator needs no mirroring.
    if (g_.chance(40)) {
      std::swap(left, right);
      std::swap(left_sql, right_sql);
    }
    return {std::string(kWords[w]) + "(" + left + "," + right + ")",
            left_sql + " " + kSql[w] + " " + right_sql};
  }
};

}  // namespace relalg::test
