// Small databases for where two queries agree on the data, made from each attribute's own values:
// a few of its values in the data, the literals compared with it and their neighbours, and the
// values of the attributes compared with it; the data's keys stay unique and its inclusions
// hold, so that a generated database looks like the data it stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "compare_rules.h"
#include "compare_search.h"

namespace relalg {

// At most this many records per relation in a generated database: enough for a join of two
// records and a third that a condition keeps out, few enough to read at a glance.
inline constexpr size_t kGeneratedRecords = 3;

// The most generated databases one comparison tries: each costs an evaluation of both queries,
// so that this many take seconds, not hours.
inline constexpr size_t kMaxGenerated = 10000;

// Makes the databases for the blocks of `frame` (of `cat`, the whole input's relations) one at
// a time. The same frame, catalogue and rules always give the same databases, in the same order.
class database_maker {
 public:
  database_maker(const search_frame& frame, const catalogue& cat, const data_rules& rules);

  // The next database, its records ordered by block: the first has every relation empty.
  std::vector<candidate> next();

 private:
  // A fixed pseudo-random sequence (splitmix64): the same databases on every system.
  size_t below(size_t n);
  std::vector<candidate> records_of(size_t block, const std::vector<candidate>& made);

  const catalogue& cat_;
  const data_rules& rules_;
  std::map<std::pair<size_t, size_t>, std::vector<std::string>> pools_;  // (block, attribute)
  std::vector<size_t> order_;  // the frame's blocks, each after the blocks it needs
  bool first_ = true;
  uint64_t state_ = 1;
};

}  // namespace relalg
