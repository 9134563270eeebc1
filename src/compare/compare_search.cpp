// The counterexample search: parts of the data as input texts, dropping records, then the exact
// search by size.
#include "compare_search.h"

#include <algorithm>
#include <limits>

#include "catalogue.h"
#include "diagnostics.h"
#include "loader.h"
#include "numbers.h"
#include "query.h"
#include "reader.h"

namespace relalg {

namespace {

// n choose k, or SIZE_MAX once it passes `cap`.
size_t choose(size_t n, size_t k, size_t cap) {
  if (k > n) return 0;
  k = std::min(k, n - k);
  // In floating point: exact while it stays under the cap, which is all that is asked.
  double c = 1;
  for (size_t i = 1; i <= k; ++i) {
    c = c * static_cast<double>(n - k + i) / static_cast<double>(i);
    if (c > static_cast<double>(cap)) return std::numeric_limits<size_t>::max();
  }
  return static_cast<size_t>(c + 0.5);
}

// Parts are positions in the candidates, ascending, so that each is ordered by block.
using part = std::vector<size_t>;

std::vector<candidate> pick(const std::vector<candidate>& from, const part& at) {
  std::vector<candidate> records;
  records.reserve(at.size());
  for (const size_t i : at)
    records.push_back(from[i]);
  return records;
}

// True when every record of `at` has the records it needs in `at`.
bool closed(const part& at, const std::vector<std::vector<size_t>>& needs) {
  return std::all_of(at.begin(), at.end(), [&](size_t i) {
    return std::all_of(needs[i].begin(), needs[i].end(),
                       [&](size_t j) { return std::binary_search(at.begin(), at.end(), j); });
  });
}

// `kept` without positions [from, to) and without every record that needed one of them, and
// those that needed those, until what is left is closed.
part without(const part& kept, size_t from, size_t to,
             const std::vector<std::vector<size_t>>& needs) {
  part left(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(from));
  left.insert(left.end(), kept.begin() + static_cast<std::ptrdiff_t>(to), kept.end());
  for (bool dropped = true; dropped;) {
    const size_t before = left.size();
    const part was = left;
    std::erase_if(left, [&](size_t i) {
      return !std::all_of(needs[i].begin(), needs[i].end(),
                          [&](size_t j) { return std::binary_search(was.begin(), was.end(), j); });
    });
    dropped = left.size() != before;
  }
  return left;
}

// Drops records while the two still differ without them: runs of halving length first, so that
// a large part goes in few tries, then single records until none can be dropped.
part drop_records(const search_frame& frame, const std::vector<candidate>& candidates,
                  const std::vector<std::vector<size_t>>& needs, part kept) {
  for (size_t run = kept.size() / 2; run >= 1; run /= 2) {
    for (size_t at = 0; at < kept.size();) {
      part rest = without(kept, at, std::min(kept.size(), at + run), needs);
      if (try_part(frame, pick(candidates, rest)).differ) {
        kept = std::move(rest);
      } else {
        at += run;
      }
    }
  }
  // A record dropped late may let one tried before it go too: repeat until none can.
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (size_t at = 0; at < kept.size(); ++at) {
      part rest = without(kept, at, at + 1, needs);
      if (try_part(frame, pick(candidates, rest)).differ) {
        kept = std::move(rest);
        dropped = true;
        break;
      }
    }
  }
  return kept;
}

}  // namespace

candidate candidate_of(size_t block, const record& rec) {
  candidate c;
  c.block = block;
  c.fields.reserve(rec.size());
  for (const _type* v : rec) {
    if (v->kind == kIntKind) {
      c.fields.push_back(std::to_string(as_int(*v).value));
    } else {
      c.fields.push_back("'" + as_str(*v).value + "'");
    }
  }
  for (size_t i = 0; i < c.fields.size(); ++i) {
    if (i > 0) c.line += ',';
    c.line += c.fields[i];
  }
  return c;
}

std::string data_line(const record& rec) {
  std::string line;
  for (size_t i = 0; i < rec.size(); ++i) {
    if (i > 0) line += ',';
    const _type& v = *rec[i];
    if (v.kind == kIntKind) {
      line += std::to_string(as_int(v).value);
    } else {
      line += '\'';
      line += as_str(v).value;
      line += '\'';
    }
  }
  return line;
}

std::vector<std::string> printed_records(const relation& rel) {
  std::vector<std::string> lines;
  lines.reserve(rel.recs.size());
  for (const record& rec : rel.recs)
    lines.push_back(data_line(rec));
  return lines;
}

std::string input_text(const search_frame& frame, const std::vector<candidate>& records) {
  std::string text = frame.query_line;
  text += '\n';
  auto next = records.begin();
  for (size_t b = 0; b < frame.blocks.size(); ++b) {
    text += '\n';
    text += frame.headers[b];
    text += '\n';
    for (; next != records.end() && next->block == frame.blocks[b]; ++next) {
      text += next->line;
      text += '\n';
    }
  }
  return text;
}

catalogue load_catalogue(std::string_view input) {
  catalogue cat;
  line_reader in(input);
  in.next();
  read_relations(in, cat);
  return cat;
}

side_result evaluate_side(const catalogue& cat, std::string_view query) {
  side_result side;
  std::string messages;
  diagnostics counted(&messages);
  {
    evaluation run(cat, query, counted);
    side.result = run.run().take();
  }
  side.messages = static_cast<size_t>(std::count(messages.begin(), messages.end(), '\n'));
  side.message_lines = std::move(messages);
  return side;
}

tried try_part(const search_frame& frame, const std::vector<candidate>& records) {
  const catalogue cat = load_catalogue(input_text(frame, records));
  tried t;
  t.first = evaluate_side(cat, frame.first_query);
  t.second = evaluate_side(cat, frame.second_query);
  t.differ = !same_result(*t.first.result, *t.second.result, frame.names);
  if (t.differ && frame.own_difference) {
    const result_difference d = differ(*t.first.result, *t.second.result, frame.names);
    const auto in = [](const std::vector<std::string>& lines, const std::set<std::string>& data) {
      return std::any_of(lines.begin(), lines.end(),
                         [&](const std::string& l) { return data.count(l) > 0; });
    };
    t.differ = in(d.only_first, frame.data_only_first) || in(d.only_second, frame.data_only_second);
  }
  return t;
}

search_result smallest_part(const search_frame& frame, const std::vector<candidate>& candidates,
                            const std::vector<std::vector<size_t>>& needs) {
  search_result found;
  if (!try_part(frame, candidates).differ) return found;
  found.found = true;
  const size_t n = candidates.size();
  part all(n);
  for (size_t i = 0; i < n; ++i)
    all[i] = i;
  part kept = drop_records(frame, candidates, needs, std::move(all));
  found.kept = pick(candidates, kept);

  // Every part smaller than the one kept, by size: the first that keeps what its records need
  // and differs is a smallest one.
  size_t left = kExactSearchEvaluations;
  for (size_t k = 0; k < kept.size(); ++k) {
    const size_t parts = choose(n, k, left);
    if (parts > left) return found;
    left -= parts;
    part at(k);
    for (size_t i = 0; i < k; ++i)
      at[i] = i;
    for (;;) {
      if (closed(at, needs)) {
        std::vector<candidate> records = pick(candidates, at);
        if (try_part(frame, records).differ) {
          found.kept = std::move(records);
          found.exact = true;
          return found;
        }
      }
      // The next k-subset in lexicographic order.
      size_t i = k;
      while (i > 0 && at[i - 1] == n - k + i - 1)
        --i;
      if (i == 0) break;
      ++at[i - 1];
      for (size_t j = i; j < k; ++j)
        at[j] = at[j - 1] + 1;
    }
  }
  found.exact = true;
  return found;
}

}  // namespace relalg
