#include "loader.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "memory.h"
#include "numbers.h"
#include "platform.h"
#include "reader.h"
#include "relation.h"
#include "syntax.h"

namespace relalg {

namespace {

// One part of a block's data lines. While it is sorted, `order` lists its lines (by their offset
// in `text`) by their 64-bit keys, then by the record order. Once sorted, each distinct record's
// values are made in `store` as one block, in record order: the i-th at base + i * the layout's
// bytes, `records` of them.
struct sorted_part {
  // Twelve bytes, not sixteen: the order, and the sort's second buffer, lie inside the memory
  // the values take (see parse_and_sort), which has room for them only while they stay small.
  struct entry {
    uint32_t key_high, key_low;
    uint32_t offset;
    uint64_t key() const { return uint64_t{key_high} << 32 | key_low; }
  };
  std::string_view text;
  std::span<entry> order;
  // Where the order and the sort's second buffer lie when the values' own memory has no room
  // for them (see parse_and_sort).
  std::vector<entry> order_aside, scratch_aside;
  value_store store;
  char* base = nullptr;
  size_t records = 0;

  // The line that starts at `e.offset`.
  std::string_view line(const entry& e) const {
    line_reader in(text.substr(e.offset));
    return in.next();
  }
};

using part_list = std::vector<std::unique_ptr<sorted_part>>;

// A 64-bit key that orders records like their first field does, as far as it can tell them
// apart: the number, or the first eight bytes of the text. Equal keys need a full comparison.
uint64_t sort_key(std::string_view line, const std::vector<attrib*>& schema) {
  if (schema.empty()) return 0;
  const field_value v = value_of_field(next_field(line), schema[0]->is_char);
  if (!v.is_char) return static_cast<uint64_t>(static_cast<uint32_t>(v.number) ^ 0x80000000u) << 32;
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (i < v.text.size() ? static_cast<unsigned char>(v.text[i]) : 0u);
  }
  return key;
}

// The record order on the records two data lines of one schema read as (a missing field repeats
// the last one; see next_field), without making their values.
int compare_lines(std::string_view a, std::string_view b, const std::vector<attrib*>& schema) {
  for (const attrib* e : schema) {
    const field_value x = value_of_field(next_field(a), e->is_char);
    const field_value y = value_of_field(next_field(b), e->is_char);
    if (x.is_char) {
      // char_traits<char> orders bytes as unsigned values, as the record order does.
      const int c = x.text.compare(y.text);
      if (c != 0) return c;
    } else if (x.number != y.number) {
      return x.number < y.number ? -1 : 1;
    }
  }
  return 0;
}

// Makes the values of the record a data line reads as at `block`.
void make_values(std::string_view line, const std::vector<attrib*>& schema,
                 const value_layout& layout, char* block, value_store& store) {
  std::string_view rest = line;
  for (size_t i = 0; i < schema.size(); ++i) {
    const field_value v = value_of_field(next_field(rest), schema[i]->is_char);
    if (v.is_char) {
      store.make_str(block + layout.offsets[i], v.text);
    } else {
      store.make_int(block + layout.offsets[i], v.number);
    }
  }
}

void release_values(char* block, const value_layout& layout) {
  for (const size_t offset : layout.offsets)
    value_in(block, offset)->~_type();
}

// The record order on two blocks of values of one layout.
int compare_blocks(const char* a, const char* b, const value_layout& layout) {
  for (const size_t offset : layout.offsets) {
    const int c = compare_values(value_in(a, offset), value_in(b, offset));
    if (c != 0) return c;
  }
  return 0;
}

// Sorts `order` by key, stably, a byte of the key at a time from the lowest (a radix sort), through
// `scratch`, a second buffer at least as long, which it leaves in no particular state: its
// cost grows with the number of records alone, where a comparison sort's grows faster and
// reaches further into memory as the records outgrow the cache. Bytes that are the same in
// every key (the four low ones of an integer's key, the common start of texts) are passed by.
void sort_by_key(std::span<sorted_part::entry> order, std::span<sorted_part::entry> scratch) {
  using entry = sorted_part::entry;
  constexpr size_t kBytes = 8, kValues = 256;
  // Small parts are left to the comparison sort.
  if (order.size() < 4096) {
    std::stable_sort(order.begin(), order.end(),
                     [](const entry& x, const entry& y) { return x.key() < y.key(); });
    return;
  }
  assert(scratch.size() >= order.size());
  std::array<std::array<size_t, kValues>, kBytes> counts{};
  for (const entry& e : order) {
    const uint64_t key = e.key();
    for (size_t b = 0; b < kBytes; ++b)
      ++counts[b][key >> (8 * b) & 0xff];
  }
  std::span<entry> from = order, to = scratch.first(order.size());
  for (size_t b = 0; b < kBytes; ++b) {
    std::array<size_t, kValues>& c = counts[b];
    if (std::find(c.begin(), c.end(), order.size()) != c.end()) continue;  // one value only
    size_t at = 0;
    for (size_t& n : c)
      at += std::exchange(n, at);
    for (const entry& e : from)
      to[c[e.key() >> (8 * b) & 0xff]++] = e;
    std::swap(from, to);
  }
  if (from.data() != order.data()) std::copy(from.begin(), from.end(), order.begin());
}

// Sorts the lines of `part.text`, which holds only data lines, and makes the values of its
// distinct records in record order. The lines are sorted before any value is made, so that the
// values lie in the order in which they are later walked and the sort's buffers are gone before
// they are; where `release_text` is set, the part's text is given back to the system once its
// values are made.
void parse_and_sort(const std::vector<attrib*>& schema, const value_layout& layout,
                    sorted_part& part, bool release_text) {
  using entry = sorted_part::entry;
  const size_t lines =
      static_cast<size_t>(std::count(part.text.begin(), part.text.end(), '\n')) + 1;
  // The values take a block for every line at first. Until they are made, that memory holds the
  // order, at its end, and the sort's second buffer, at its start: the memory touched first for
  // the sort is then touched only once. Block k of the values is made after the k-th line in
  // order is read, and ends no later than the (k + 1)-th line's entry begins, since a block is
  // larger than an entry; the second buffer, needed only before, fits below the order where a
  // block holds two entries or more.
  part.base = part.store.blocks(lines, layout.bytes);
  const size_t bytes = lines * layout.bytes;
  auto entries_at = [&](size_t offset) {
    return std::span<entry>(reinterpret_cast<entry*>(part.base + offset), lines);
  };
  if (layout.bytes >= sizeof(entry)) {
    part.order = entries_at(bytes - lines * sizeof(entry));
  } else {
    part.order_aside.resize(lines);
    part.order = part.order_aside;
  }
  std::span<entry> scratch;
  if (layout.bytes >= 2 * sizeof(entry)) {
    scratch = entries_at(0);
  } else if (lines >= 4096) {  // the comparison sort of smaller parts needs none
    part.scratch_aside.resize(lines);
    scratch = part.scratch_aside;
  }
  size_t count = 0;
  line_reader in(part.text);
  for (;;) {
    const std::string_view line = in.next();
    if (line.empty()) break;
    const size_t offset = static_cast<size_t>(line.data() - part.text.data());
    assert(offset <= UINT32_MAX);
    const uint64_t key = sort_key(line, schema);
    part.order[count++] = {static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key),
                           static_cast<uint32_t>(offset)};
    if (in.eof()) break;  // the last line had no line end
  }
  part.order = part.order.first(count);
  sort_by_key(part.order, scratch);
  // Lines whose keys are equal are put in record order by a full comparison. Keys seldom
  // repeat, so these runs are short and lie next to each other: the comparison sort stays in
  // the cache.
  auto full_order = [&](const sorted_part::entry& x, const sorted_part::entry& y) {
    return compare_lines(part.line(x), part.line(y), schema) < 0;
  };
  for (auto from = part.order.begin(); from != part.order.end();) {
    auto to = from + 1;
    while (to != part.order.end() && to->key() == from->key())
      ++to;
    if (to - from > 1) std::sort(from, to, full_order);
    from = to;
  }
  // The values, in record order; a record equal to the one before takes no block.
  // Lines are read in sorted order, each a trip to memory: they are fetched a few lines ahead,
  // with the cache line their first 32 bytes reach into (the search for the line end reads that
  // much at once), so that the trips overlap.
  constexpr size_t kAhead = 16;
  constexpr size_t kFirstRead = 32;
  part.records = 0;
  for (size_t k = 0; k < part.order.size(); ++k) {
    if (k + kAhead < part.order.size()) {
      const size_t ahead = part.order[k + kAhead].offset;
      prefetch(part.text.data() + ahead);
      if (ahead + kFirstRead <= part.text.size())
        prefetch(part.text.data() + ahead + kFirstRead - 1);
    }
    char* block = part.base + part.records * layout.bytes;
    // Read before the block is made: the last block may end on this very entry.
    const std::string_view line = part.line(part.order[k]);
    make_values(line, schema, layout, block, part.store);
    if (part.records > 0 && compare_blocks(block - layout.bytes, block, layout) == 0) {
      release_values(block, layout);
    } else {
      ++part.records;
    }
  }
  // What the values leave of their memory (equal records', and the order's) is given back.
  part.order = {};
  std::vector<entry>().swap(part.order_aside);
  std::vector<entry>().swap(part.scratch_aside);
  release_pages(part.base + part.records * layout.bytes, bytes - part.records * layout.bytes);
  if (release_text) release_pages(const_cast<char*>(part.text.data()), part.text.size());
}

// Builds the records of sorted parts into `rel` in record order, merging the parts and holding
// equal records once. The parts' values become the relation's.
void build(relation& rel, const value_layout& layout, part_list& parts) {
  const size_t count = parts.size();
  std::vector<size_t> next(count, 0);
  size_t total = 0;
  for (const auto& part : parts) {
    total += part->records;
    rel.adopt_values(part->store);
  }
  rel.reserve_places(total);
  auto block = [&](size_t p) { return parts[p]->base + next[p] * layout.bytes; };
  std::vector<_type*> values(layout.offsets.size());
  for (;;) {
    // The part whose next record comes first; on a tie the earliest part, so the order is the
    // same however many parts there are.
    size_t p = count;
    for (size_t i = 0; i < count; ++i) {
      if (next[i] == parts[i]->records) continue;
      if (p == count || compare_blocks(block(i), block(p), layout) < 0) p = i;
    }
    if (p == count) return;
    char* b = block(p);
    ++next[p];
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = value_in(b, layout.offsets[i]);
    rel.append_made(values);
  }
}

// Cuts `data` at line ends into at most `n` parts of about equal size, each new: a part's store
// grows its chunks for the block it reads, and not on from the block before.
void cut_parts(std::string_view data, size_t n, part_list& parts) {
  parts.clear();
  size_t count = 0;
  size_t from = 0;
  for (size_t i = 1; i <= n && from < data.size(); ++i) {
    size_t to = data.size();
    if (i < n) {
      const size_t nl = data.find('\n', std::max(from, data.size() / n * i));
      if (nl != std::string_view::npos) to = nl + 1;
    }
    parts.push_back(std::make_unique<sorted_part>());
    sorted_part& part = *parts[count++];
    part.text = data.substr(from, to - from);
    from = to;
  }
}

// One block of data lines: its relation, and the parts its lines were parsed and sorted in.
struct parsed_block {
  relation* rel = nullptr;
  part_list parts;
  size_t threads = 1;  // how many it was parsed on
};

// Parses and sorts the data lines of one block for `rel`, for build() to make its records from.
// The records are sorted once and then inserted in record order, which costs far less than
// inserting them one by one in input order, and lays the records out in memory in the order in
// which they are later walked. A large block is cut into parts that are parsed and sorted on as
// many threads as the machine has cores, then merged.
void parse_block(std::string_view data, relation& rel, unsigned wanted_parts, consumed_text text,
                 parsed_block& block) {
  const std::vector<attrib*>& schema = *rel.schema;
  const value_layout layout(schema);
  block.rel = &rel;
  // Blocks with fewer bytes of data lines than this are read in one part: a second thread would
  // cost more to start than it saves.
  constexpr size_t kParallelBytes = size_t{1} << 20;
  // Lines are placed by 32-bit offsets into their part. Every line of a part starts within the
  // first data.size() / n bytes of it (see cut_parts), so at most this far in.
  constexpr size_t kPartBytes = size_t{1} << 31;
  constexpr unsigned kMostParts = 4;
  const unsigned cores = hardware_threads();
  size_t n = wanted_parts != 0 ? wanted_parts : std::min(cores, kMostParts);
  if (data.size() < kParallelBytes) n = 1;
  n = std::max(n, data.size() / kPartBytes + 1);
  cut_parts(data, n, block.parts);
  const size_t threads = std::max<size_t>(1, std::min<size_t>(cores, block.parts.size()));
  block.threads = threads;
  run_in_parallel(threads, [&](size_t first) {
    for (size_t i = first; i < block.parts.size(); i += threads)
      parse_and_sort(schema, layout, *block.parts[i], text == consumed_text::release);
  });
}

void build(parsed_block& block) {
  build(*block.rel, value_layout(*block.rel->schema), block.parts);
  block.parts.clear();
}

}  // namespace

void read_relations(line_reader& in, catalogue& into, unsigned parts_per_block,
                    consumed_text text) {
  std::string_view line;
  // A block's records are built on one thread, in record order, while the next block is parsed
  // and sorted beside it: building cannot be shared among threads, parsing can. A block small
  // enough to be parsed on one thread is built before the next is read, and so is every block
  // where the blocks are read on the calling thread alone.
  parsed_block blocks[2];
  parsed_block* built_next = nullptr;  // parsed, and still to be built
  for (size_t now = 0; find_header(in, line) == header_search::found; now = 1 - now) {
    std::unique_ptr<relation> rel = parse_header(line);
    const std::string_view data = take_data_lines(in);
    parsed_block& block = blocks[now];
    if (built_next != nullptr && built_next->threads > 1) {
      run_in_parallel(2, [&](size_t t) {
        if (t == 0) {
          build(*built_next);
        } else {
          parse_block(data, *rel, parts_per_block, text, block);
        }
      });
    } else {
      if (built_next != nullptr) build(*built_next);
      parse_block(data, *rel, parts_per_block, text, block);
    }
    // The catalogue is read only once every block is built.
    into.relations.push_back(std::move(rel));
    built_next = &block;
  }
  if (built_next != nullptr) build(*built_next);
}

}  // namespace relalg
