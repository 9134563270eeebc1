// libFuzzer entry for relalg-sql: an arbitrary input file translated for every dialect, with
// inline and with CSV data. Each translation gives a script or findings, never both, and the
// findings format.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "finding.h"
#include "sql.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const relalg::sql_dialect d :
       {relalg::sql_dialect::sqlite, relalg::sql_dialect::duckdb, relalg::sql_dialect::postgres}) {
    for (const bool csv : {false, true}) {
      relalg::sql_options options;
      options.dialect = d;
      options.csv = csv;
      options.csv_dir = "data";
      size_t csv_bytes = 0;
      const relalg::sql_translation t = relalg::translate_to_sql(
          input, options, [&csv_bytes](std::string_view, std::string_view bytes) {
            csv_bytes += bytes.size();
            return true;
          });
      if (t.script.empty() == t.findings.empty()) __builtin_trap();
      const std::string shown = relalg::format_findings("input.txt", input, t.findings);
      (void)shown;
    }
  }
  return 0;
}
