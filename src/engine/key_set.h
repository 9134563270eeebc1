// The set of distinct keys behind a projection: byte strings (records in the key encoding of
// relation.h) held back to back in one flat text, numbered in the order they first came.
// Defined here whole, so that the projection is compiled with all of it in view: with the
// insertion out of line, the sort over the held keys has to reload their text after every byte
// comparison, and takes about a quarter more instructions.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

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
  void insert_batch(std::string_view keys, std::span<const size_t> ends, std::span<bool> added) {
    assert(ends.size() <= kBatch);
    size_t hashes[kBatch];
    size_t from = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
      hashes[i] = hash_of(keys.substr(from, ends[i] - from));
      from = ends[i];
    }
    insert_batch(keys, ends, std::span<const size_t>(hashes, ends.size()), added);
  }

  // The same, with the keys' hashes (hash_of) already known.
  void insert_batch(std::string_view keys, std::span<const size_t> ends,
                    std::span<const size_t> hashes, std::span<bool> added) {
    assert(ends.size() <= kBatch && added.size() == ends.size() && hashes.size() == ends.size());
    for (size_t i = 0; i < ends.size(); ++i)
      prefetch(&slots_[hashes[i] & (slots_.size() - 1)]);
    for (size_t i = 0; i < ends.size(); ++i) {
      const slot& s = slots_[hashes[i] & (slots_.size() - 1)];
      if (s.length != kEmpty) prefetch(text_.data() + s.start);
    }
    size_t from = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
      added[i] = insert(keys.substr(from, ends[i] - from), hashes[i]);
      from = ends[i];
    }
  }

  // The hash by which a key is placed; its lowest bits choose the slot.
  static size_t hash_of(std::string_view k) { return std::hash<std::string_view>()(k); }

  // How many keys are held.
  size_t size() const { return starts_.size(); }

  // Asks for what key(i) reads to be fetched into the cache: where the key lies (a first step,
  // well ahead), and then its text. REQUIRES: i < size().
  void prefetch_place(size_t i) const { prefetch(&starts_[i]); }
  void prefetch_text(size_t i) const { prefetch(text_.data() + starts_[i]); }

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

  // The part of a hash a slot keeps. Where size_t has 64 bits, its high half adds what the
  // slot's place does not already tell.
  static uint32_t tag(size_t h) {
    return static_cast<uint32_t>(static_cast<uint64_t>(h) >> 32 ^ static_cast<uint64_t>(h));
  }

  static uint32_t clipped(size_t length) {
    return length < kEmpty - 1 ? static_cast<uint32_t>(length) : kEmpty - 1;
  }

  std::string_view held(const slot& s) const {
    if (s.length < kEmpty - 1) return std::string_view(text_).substr(s.start, s.length);
    // A clipped length: the key ends where the next one starts.
    const auto i = std::lower_bound(starts_.begin(), starts_.end(), s.start) - starts_.begin();
    return key(static_cast<size_t>(i));
  }

  bool insert(std::string_view k, size_t h) {
    const uint32_t h32 = tag(h);
    const uint32_t length = clipped(k.size());
    for (size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      slot& s = slots_[at];
      if (s.length == kEmpty) {
        s = {text_.size(), h32, length};
        starts_.push_back(text_.size());
        text_.append(k);
        if (2 * starts_.size() > slots_.size()) grow();
        return true;
      }
      if (s.hash == h32 && s.length == length && held(s) == k) return false;
    }
  }

  void grow() {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (size_t i = 0; i < starts_.size(); ++i) {
      const std::string_view k = key(i);
      const size_t h = hash_of(k);
      size_t at = h & (slots_.size() - 1);
      while (slots_[at].length != kEmpty)
        at = (at + 1) & (slots_.size() - 1);
      slots_[at] = {starts_[i], tag(h), clipped(k.size())};
    }
  }

  std::string text_;
  std::vector<size_t> starts_;
  std::vector<slot> slots_;  // a power of two long
};

}  // namespace relalg
