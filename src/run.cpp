/*
 * Runs one input text through the shared catalogue, from loading its relations to printing the
 * result.
 */
#include "run.h"

#include "query.h"
#include "reader.h"

namespace relalg {

std::vector<std::unique_ptr<relation>> r;

void run_report(std::string_view input, std::string& report) {
  r.clear();
  line_reader in(input);
  std::string query(in.next());
  read_relations(in);

  report += query;
  report += "\n\n";
  // The report has already echoed the query with its spaces.
  std::erase(query, ' ');
  for (const auto& rel : r) {
    print_relation(report, *rel);
    report += '\n';
  }
  std::unique_ptr<relation> result = evaluate(query);
  print_relation(report, *result);
  report += '\n';
}

}  // namespace relalg
