// Generated databases: value pools from the queries' literals and the data, records drawn from
// them by a fixed pseudo-random sequence.
#include "compare_generate.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "catalogue.h"
#include "numbers.h"
#include "syntax.h"

namespace relalg {

namespace {

// How many values of each kind the data lends to the pools.
constexpr size_t kDataValues = 4;

struct value_pools {
  std::vector<int32_t> ints;
  std::vector<std::string> texts;
};

void add_literals(std::string_view query, std::set<int64_t>& ints, std::set<std::string>& texts) {
  size_t start = 0;
  for (size_t i = 0; i <= query.size(); ++i) {
    if (i < query.size() && query[i] != '(' && query[i] != ')' && query[i] != ',') continue;
    const std::string_view token = query.substr(start, i - start);
    start = i + 1;
    if (is_plain_number(token)) {
      const int64_t v = parse_int(token);
      for (int64_t d = -1; d <= 1; ++d)
        ints.insert(v + d);
    } else if (token.size() >= 2 && (token.front() == '\'' || token.front() == '"')) {
      const std::string text(unquote(token));
      texts.insert(text);
      texts.insert(text + "a");
      if (!text.empty()) texts.insert(text.substr(0, text.size() - 1));
    }
  }
}

value_pools pools_of(const search_frame& frame, const catalogue& cat) {
  std::set<int64_t> ints = {0, 1};
  std::set<std::string> texts = {"a"};
  add_literals(frame.first_query, ints, texts);
  add_literals(frame.second_query, ints, texts);
  size_t from_data_ints = 0;
  size_t from_data_texts = 0;
  for (const size_t b : frame.blocks) {
    for (const record& rec : cat.relations[b]->recs) {
      for (const _type* v : rec) {
        if (v->kind == kIntKind && from_data_ints < kDataValues) {
          from_data_ints += ints.insert(as_int(*v).value).second ? 1 : 0;
        } else if (v->kind == kStrKind && from_data_texts < kDataValues) {
          from_data_texts += texts.insert(as_str(*v).value).second ? 1 : 0;
        }
      }
      if (from_data_ints >= kDataValues && from_data_texts >= kDataValues) break;
    }
  }
  value_pools pools;
  for (const int64_t v : ints) {
    if (v >= INT32_MIN && v <= INT32_MAX) pools.ints.push_back(static_cast<int32_t>(v));
  }
  pools.texts.assign(texts.begin(), texts.end());
  return pools;
}

// A fixed pseudo-random sequence (splitmix64): the same databases on every system.
class sequence {
 public:
  size_t below(size_t n) {
    state_ += 0x9e3779b97f4a7c15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<size_t>(z % n);
  }

 private:
  uint64_t state_ = 1;
};

}  // namespace

std::vector<std::vector<candidate>> generated_databases(const search_frame& frame,
                                                        const catalogue& cat, size_t count) {
  std::vector<std::vector<candidate>> databases;
  if (count == 0) return databases;
  const value_pools pools = pools_of(frame, cat);
  databases.emplace_back();  // every relation empty
  sequence next;
  while (databases.size() < count) {
    std::vector<candidate> db;
    for (const size_t b : frame.blocks) {
      const std::vector<attrib*>& schema = *cat.relations[b]->schema;
      std::set<std::string> lines;
      const size_t n = next.below(kGeneratedRecords + 1);
      for (size_t k = 0; k < n; ++k) {
        std::string line;
        for (size_t i = 0; i < schema.size(); ++i) {
          if (i > 0) line += ',';
          if (schema[i]->is_char) {
            line += '\'';
            line += pools.texts[next.below(pools.texts.size())];
            line += '\'';
          } else {
            line += std::to_string(pools.ints[next.below(pools.ints.size())]);
          }
        }
        // An empty line would end the block: a relation without attributes stays empty.
        if (!line.empty()) lines.insert(std::move(line));
      }
      for (const std::string& line : lines)
        db.push_back({b, line});
    }
    databases.push_back(std::move(db));
  }
  return databases;
}

}  // namespace relalg
