// The set of distinct keys behind a projection: byte strings (records in the key encoding of
// relation.h) held back to back in one flat text, numbered in the order they first came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace relalg {

// An open-addressing hash set over the keys, kept at most half full. Keys are offered in
// batches: the slots (and then the keys) a batch will touch are fetched before any of them is
// looked at, so that the cache misses of a whole batch overlap instead of following one another.
class key_set {
 public:
  static constexpr size_t kBatch = 16;

  key_set() : slots_(64) {}

  // Offers the keys of a batch of at most kBatch, held back to back in `keys` and ending at
  // `ends`, in order; `added[i]` tells whether key i was new (a key repeated within the batch is
  // new only the first time).
  void insert_batch(std::string_view keys, std::span<const size_t> ends, std::span<bool> added);

  // How many keys are held.
  size_t size() const { return starts_.size(); }

  // The key that was new i-th. REQUIRES: i < size().
  std::string_view key(size_t i) const {
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::string_view(text_).substr(starts_[i], end - starts_[i]);
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  // A held key's place in the text, and part of its hash to pass over most other keys quickly.
  // A key of kEmpty bytes or more is never compared by length alone: its length is kept as
  // kEmpty - 1 and its full text decides.
  struct slot {
    size_t start = 0;
    uint32_t hash = 0;
    uint32_t length = kEmpty;
  };

  // The part of a hash a slot keeps, and the length it keeps.
  static uint32_t tag(size_t h);
  static uint32_t clipped(size_t length);

  std::string_view held(const slot& s) const;
  bool insert(std::string_view k, size_t h);
  void grow();

  std::string text_;
  std::vector<size_t> starts_;
  std::vector<slot> slots_;  // a power of two long
};

}  // namespace relalg
