// The evaluator, relalg-check and relalg-sql each derive the schema of every sub-query of a
// query: the checker and the SQL translation without evaluating anything. On random queries all
// three must agree on every sub-query, or a companion would describe a result relalg never gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue.h"
#include "check_query.h"
#include "loader.h"
#include "query.h"
#include "random_query.h"
#include "reader.h"
#include "shape.h"
#include "sql.h"
#include "test_util.h"

namespace relalg {
namespace {

std::string header_line(const relation& rel) {
  std::string printed;
  print_relation(printed, rel);
  return printed.substr(0, printed.find('\n'));
}

std::string described(const shape& s) {
  if (!s.known) return "(unknown)";
  std::string out = s.name + "(";
  for (size_t i = 0; i < s.attributes.size(); ++i)
    out +=
        (i > 0 ? ", " : "") + s.attributes[i].name + (s.attributes[i].is_char ? " char" : " int");
  return out + ")";
}

void collect(const query_node& n, std::vector<std::string>& texts) {
  texts.emplace_back(n.what.text.text);
  if (n.left) collect(*n.left, texts);
  if (n.right) collect(*n.right, texts);
}

// The schema relalg-sql states for the query of `input`, from its "relalg's result" comment, or
// "" where the comment is cut short or the query is refused.
std::string sql_header(const std::string& input) {
  const sql_translation t = translate_to_sql(input, sql_options{});
  const std::string mark = "-- relalg's result: ";
  const size_t at = t.script.rfind(mark);
  if (at == std::string::npos) return "";
  const size_t from = at + mark.size();
  const std::string header = t.script.substr(from, t.script.find('\n', from) - from);
  return header.ends_with("...") ? "" : header;
}

TEST(SchemaAgreement, EvaluatorCheckerAndSqlDeriveTheSameSchemaForEverySubQuery) {
  int compared_with_sql = 0;
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    test::generator gen(seed);
    const std::string query = gen.any(1 + static_cast<int>(seed % 4)).text;
    const std::string input = gen.input_file(query);
    const catalogue cat = test::load_catalogue(input.substr(input.find('\n') + 1));
    std::vector<shape> relations;
    for (const auto& rel : cat.relations)
      relations.push_back(shape_of(*rel));

    std::vector<std::string> subs;
    collect(*parse_query(query), subs);
    for (const std::string& sub : subs) {
      test::captured_diagnostics ignored;
      const std::unique_ptr<relation> result = evaluate(cat, sub, ignored);
      const shape evaluated = shape_of(*result);

      finding_list findings(10);
      shape checked;
      check_query(sub, relations, findings, 1, &checked);
      EXPECT_EQ(described(checked), described(evaluated))
          << "relalg-check, seed " << seed << ", sub-query " << sub;

      const std::string from_sql = sql_header(gen.input_file(sub));
      if (from_sql.empty()) continue;
      ++compared_with_sql;
      EXPECT_EQ(from_sql, header_line(*result))
          << "relalg-sql, seed " << seed << ", sub-query " << sub;
    }
  }
  // The comparison with relalg-sql must not quietly vanish (every comment cut, every query
  // refused): most sub-queries are short enough to be stated whole.
  EXPECT_GT(compared_with_sql, 300);
}

}  // namespace
}  // namespace relalg
