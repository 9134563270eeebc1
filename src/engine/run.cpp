#include "run.h"

#include "catalogue.h"
#include "loader.h"
#include "query.h"
#include "reader.h"

namespace relalg {

void run_report(std::string input, std::string& report, diagnostics& d, const spill_fn& spill) {
  catalogue cat;
  line_reader in(input);
  const std::string_view line = in.next();
  report += line;
  report += "\n\n";
  const std::string query = query_of_line(line).text;
  // The text is this function's own and is not read again past the relations.
  read_relations(in, cat, 0, consumed_text::release);
  input = std::string();  // the catalogue holds copies; the text is no longer needed

  for (const auto& rel : cat.relations) {
    print_relation(report, *rel, spill);
    report += '\n';
  }
  // The catalogue has been printed: the query's evaluation may take relations out of it.
  evaluation query_run(cat, query, evaluation::moves::at_last_lookup, d);
  const evaluation::operand result = query_run.run();
  print_relation(report, *result.get(), spill);
  report += '\n';
}

}  // namespace relalg
