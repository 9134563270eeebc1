/*
 * Stores each distinct byte string once at the end of one flat text and finds repeats by linear
 * probing in a table of slots. A batch is hashed and prefetched first, then its keys go one by one
 * to insert, which either meets an equal key or extends the text, the list of starts and a slot
 * together. The text and the starts alone define the keys and their numbers, so grow can rebuild
 * the table from them.
 */
#include "key_set.h"

#include <algorithm>
#include <cassert>
#include <functional>

#include "common.h"

namespace relalg {

namespace {

size_t hash_of(std::string_view k) {
  return std::hash<std::string_view>()(k);
}

}  // namespace

uint32_t key_set::tag(size_t h) {
  // Where size_t has 64 bits, its high half adds what the slot's place does not already tell.
  return static_cast<uint32_t>(static_cast<uint64_t>(h) >> 32 ^ static_cast<uint64_t>(h));
}

// No length may come out as kEmpty, which marks a free slot.
uint32_t key_set::clipped(size_t length) {
  return length < kEmpty - 1 ? static_cast<uint32_t>(length) : kEmpty - 1;
}

void key_set::insert_batch(std::string_view keys, std::span<const size_t> ends,
                           std::span<bool> added) {
  assert(ends.size() <= kBatch && added.size() == ends.size());
  size_t hashes[kBatch];
  size_t from = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    hashes[i] = hash_of(keys.substr(from, ends[i] - from));
    prefetch(&slots_[hashes[i] & (slots_.size() - 1)]);
    from = ends[i];
  }
  // A second pass, so that the slots asked for above have had time to arrive. Both passes are only
  // hints for the first slot probed; insert looks everything up again.
  for (size_t i = 0; i < ends.size(); ++i) {
    const slot& s = slots_[hashes[i] & (slots_.size() - 1)];
    if (s.length != kEmpty) prefetch(text_.data() + s.start);
  }
  from = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    added[i] = insert(keys.substr(from, ends[i] - from), hashes[i]);
    from = ends[i];
  }
}

std::string_view key_set::held(const slot& s) const {
  if (s.length < kEmpty - 1) return std::string_view(text_).substr(s.start, s.length);
  // A clipped length: the key ends where the next one starts.
  const auto i = std::lower_bound(starts_.begin(), starts_.end(), s.start) - starts_.begin();
  return key(static_cast<size_t>(i));
}

bool key_set::insert(std::string_view k, size_t h) {
  const uint32_t h32 = tag(h);
  const uint32_t length = clipped(k.size());
  // The mask wraps the probe: in 64 slots, place 63 is followed by 0. The loop ends because at
  // least half the slots are free.
  for (size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
    slot& s = slots_[at];
    if (s.length == kEmpty) {
      s = {text_.size(), h32, length};
      starts_.push_back(text_.size());
      text_.append(k);
      // With 64 slots the 33rd key triggers growth. This replaces the slots, so `s` must not be
      // used afterwards.
      if (2 * starts_.size() > slots_.size()) grow();
      return true;
    }
    if (s.hash == h32 && s.length == length && held(s) == k) return false;
  }
}

// The held keys are distinct, so each takes the first free slot without comparison. Hashes are
// computed anew because a slot keeps only 32 bits.
void key_set::grow() {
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

}  // namespace relalg
