/*
 * Builds catalogues, relations and records from short texts or values, and turns relations and
 * whole runs back into text, so that tests can compare plain strings.
 */
#include "test_util.h"

#include "loader.h"
#include "reader.h"
#include "run.h"

namespace relalg::test {

catalogue load_catalogue(std::string_view blocks) {
  catalogue cat;
  line_reader in(blocks);
  read_relations(in, cat);
  return cat;
}

std::unique_ptr<relation> make_relation(std::string_view header,
                                        const std::vector<std::string>& lines) {
  std::string text(header);
  text += '\n';
  for (const std::string& l : lines)
    text += l + '\n';
  // at(0) throws when the text yields no relation; any further relations are dropped.
  return std::move(load_catalogue(text).relations.at(0));
}

std::string report_of(const std::string& input) {
  captured_diagnostics messages;
  std::string report;
  run_report(input, report, messages);
  // Without a line break, find gives npos, and npos + 1 wraps to 0, so the whole report is kept.
  return report.substr(report.find('\n') + 1) + "messages:\n" + messages.text();
}

std::string printed(const relation& rel) {
  std::string out;
  print_relation(out, rel);
  return out;
}

owned_record::owned_record(std::initializer_list<field> fields) {
  for (const field& f : fields) {
    if (const auto* n = std::get_if<int32_t>(&f)) {
      rec_.push_back(new t_int(*n));
    } else {
      rec_.push_back(new t_str(std::get<std::string>(f)));
    }
  }
}

owned_record::~owned_record() {
  for (_type* v : rec_)
    delete v;
}

}  // namespace relalg::test
