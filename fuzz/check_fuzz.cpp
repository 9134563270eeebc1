// libFuzzer entry for relalg-check: findings on an arbitrary input file, formatted, and --fix on
// it. The checks read the rest of a file as a fix would make it, so a fixed file never gains a
// finding of a kind the input did not have (besides what line 1 is as a whole, see below): that
// would be a fix that makes things worse, or a cause whose consequences were checked differently
// from the fixed file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "check_fix.h"
#include "check_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<relalg::finding> found = relalg::check_input(input);
  const std::string shown = relalg::format_findings("input.txt", input, found);
  std::set<std::string> kinds;
  for (const relalg::finding& f : found)
    kinds.insert(f.kind);

  const relalg::fixed_input fixed = relalg::fix_input(input);
  const std::vector<relalg::finding> left = relalg::check_input(fixed.text);
  const std::string left_shown = relalg::format_findings("fixed.txt", fixed.text, left);
  const auto line_one = [](const std::vector<relalg::finding>& findings) {
    for (const relalg::finding& f : findings) {
      if (f.kind == "sql" || f.kind == "title") return f.kind;
    }
    return std::string("query");
  };
  // SQL or a title on line 1 stays what it is but for the fix of the finding that says so (SQL
  // written as the query it means, a title taken off).
  if (line_one(found) != "query" && line_one(left) != line_one(found) &&
      !fixed.line_one_converted) {
    std::fprintf(stderr, "the fix made line 1 %s instead of %s:\n%s\nfrom:\n%s\n",
                 line_one(left).c_str(), line_one(found).c_str(), left_shown.c_str(),
                 shown.c_str());
    std::abort();
  }
  // Kinds that say what line 1 is as a whole: a title, SQL, a query that goes on over the next
  // lines, an empty query, a file's byte-order mark. A slip (a stray ')' in "SEL)ECT ...", a
  // query over two lines, a ')' before a byte-order mark, a comment line between the query's
  // lines, a second byte-order mark after the first) can hide what the line is; the fix of the
  // slip then brings it to light.
  // That shows more of the file, not a fix that makes things worse, and from there on the two
  // files are read differently (the query on another line, or none), so their findings are not
  // compared.
  for (const relalg::finding& f : left) {
    const bool line_one_kind = f.kind == "bom" || f.kind == "sql" || f.kind == "title" ||
                               f.kind == "continued" || f.kind == "empty query";
    if (line_one_kind && kinds.count(f.kind) == 0) return 0;
  }
  for (const relalg::finding& f : left) {
    if (kinds.count(f.kind) != 0) continue;
    std::fprintf(stderr, "the fixed file has a finding of a new kind, '%s':\n%s\nfrom:\n%s\n",
                 f.kind.c_str(), left_shown.c_str(), shown.c_str());
    std::abort();
  }
  return 0;
}
