#include "key_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace relalg {
namespace {

// Offers keys in batches of every size, while the set grows many times over: each key is new
// exactly once (also when it comes twice in one batch), keys that are prefixes of one another or
// empty stay apart, and the held keys read back in the order they were new.
TEST(KeySet, HoldsEachDistinctKeyOnceInTheOrderItCame) {
  std::mt19937 rng(7);
  std::vector<std::string> offered;
  for (int i = 0; i < 20000; ++i) {
    // Short keys over few bytes: many repeats, many prefixes, zero bytes, the empty key.
    std::string k(rng() % 4, '\0');
    for (char& c : k)
      c = "\0a\xff"[rng() % 3];
    if (i % 3 == 0) k = std::to_string(i % 5000);
    offered.push_back(k);
  }
  key_set keys;
  std::unordered_set<std::string> seen;
  std::vector<std::string> expected_order;
  for (size_t from = 0, size = 1; from < offered.size(); from += size, size = size % 16 + 1) {
    const size_t n = std::min(size, offered.size() - from);
    std::string batch;
    size_t ends[key_set::kBatch];
    bool added[key_set::kBatch];
    for (size_t i = 0; i < n; ++i) {
      batch += offered[from + i];
      ends[i] = batch.size();
    }
    keys.insert_batch(batch, std::span(ends, n), std::span(added, n));
    for (size_t i = 0; i < n; ++i) {
      const std::string& k = offered[from + i];
      const bool is_new = seen.insert(k).second;
      ASSERT_EQ(added[i], is_new) << "key " << testing::PrintToString(k) << " offered as number "
                                  << from + i;
      if (is_new) expected_order.push_back(k);
    }
  }
  ASSERT_EQ(keys.size(), expected_order.size());
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(keys.key(i), expected_order[i]) << "key number " << i;
}

}  // namespace
}  // namespace relalg
