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

std::vector<candidate> pick(const std::vector<candidate>& from, const std::vector<size_t>& at) {
  std::vector<candidate> part;
  part.reserve(at.size());
  for (const size_t i : at)
    part.push_back(from[i]);
  return part;
}

// Drops records while the two still differ without them: runs of halving length first, so that
// a large part goes in few tries, then single records until none can be dropped.
std::vector<candidate> drop_records(const search_frame& frame, std::vector<candidate> kept) {
  for (size_t run = kept.size() / 2; run >= 1; run /= 2) {
    for (size_t at = 0; at < kept.size();) {
      std::vector<candidate> without(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(at));
      const size_t end = std::min(kept.size(), at + run);
      without.insert(without.end(), kept.begin() + static_cast<std::ptrdiff_t>(end), kept.end());
      if (try_part(frame, without).differ) {
        kept = std::move(without);
      } else {
        at += run;
      }
    }
  }
  // A record dropped late may let one tried before it go too: repeat until none can.
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (size_t at = 0; at < kept.size(); ++at) {
      std::vector<candidate> without = kept;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(at));
      if (try_part(frame, without).differ) {
        kept = std::move(without);
        dropped = true;
        break;
      }
    }
  }
  return kept;
}

}  // namespace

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
  return side;
}

tried try_part(const search_frame& frame, const std::vector<candidate>& records) {
  const catalogue cat = load_catalogue(input_text(frame, records));
  tried t;
  t.first = evaluate_side(cat, frame.first_query);
  t.second = evaluate_side(cat, frame.second_query);
  t.differ = !same_result(*t.first.result, *t.second.result, frame.names);
  return t;
}

search_result smallest_part(const search_frame& frame, const std::vector<candidate>& candidates) {
  search_result found;
  if (!try_part(frame, candidates).differ) return found;
  found.found = true;
  found.kept = drop_records(frame, candidates);

  // Every part smaller than the one kept, by size: the first that differs is a smallest one.
  const size_t n = candidates.size();
  size_t left = kExactSearchEvaluations;
  for (size_t k = 0; k < found.kept.size(); ++k) {
    const size_t parts = choose(n, k, left);
    if (parts > left) return found;
    left -= parts;
    std::vector<size_t> at(k);
    for (size_t i = 0; i < k; ++i)
      at[i] = i;
    for (;;) {
      std::vector<candidate> part = pick(candidates, at);
      if (try_part(frame, part).differ) {
        found.kept = std::move(part);
        found.exact = true;
        return found;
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
