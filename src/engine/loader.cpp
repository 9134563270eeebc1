#include "loader.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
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

// The parsed data lines of one part of a block, and their order. Each record takes `stride`
// 32-bit words, field by field: an integer field one (its bits), a text field two (the text's
// offset in the part's text and its length; 0 and 0 for the empty text). A text whose place
// does not fit (only in parts of more than 4 GB) is kept aside: its words are its number there
// and kAside. `order` lists the records by their 64-bit keys, then by the record order of their
// fields.
constexpr uint32_t kAside = UINT32_MAX;

struct sorted_part {
  // Twelve bytes, not sixteen: one of these per record is the largest buffer while reading.
  struct entry {
    uint32_t key_high, key_low;
    uint32_t index;
    uint64_t key() const { return uint64_t{key_high} << 32 | key_low; }
  };
  std::string_view text;
  std::vector<uint32_t> words;
  std::vector<std::string_view> aside;
  std::vector<entry> order;
  size_t stride = 0;

  const uint32_t* at(const entry& e) const { return words.data() + size_t{e.index} * stride; }

  std::string_view text_at(const uint32_t* w) const {
    if (w[1] == kAside) return aside[w[0]];
    return text.substr(w[0], w[1]);
  }
  static int32_t number_at(const uint32_t* w) { return static_cast<int32_t>(w[0]); }

  // REQUIRES: a non-empty `t` lies inside `text`.
  void add_text(std::string_view t) {
    // The empty text is the same wherever it stands: it needs no place.
    const size_t offset = t.empty() ? 0 : offset_within(text, t);
    assert(offset != std::string_view::npos);
    if (offset != std::string_view::npos && offset <= UINT32_MAX && t.size() < kAside) {
      words.push_back(static_cast<uint32_t>(offset));
      words.push_back(static_cast<uint32_t>(t.size()));
    } else {
      words.push_back(static_cast<uint32_t>(aside.size()));
      words.push_back(kAside);
      aside.push_back(t);
    }
  }
  void add_number(int32_t n) { words.push_back(static_cast<uint32_t>(n)); }
};

// Data line: one comma-separated field per attribute; a missing field repeats the last one.
void parse_data_line(std::string_view line, const std::vector<attrib*>& schema, sorted_part& part) {
  std::string_view rest = line;
  for (const attrib* a : schema) {
    const field_value v = value_of_field(next_field(rest), a->is_char);
    if (v.is_char) {
      part.add_text(v.text);
    } else {
      part.add_number(v.number);
    }
  }
}

// The record order on parsed records of one schema.
int compare_fields(const sorted_part& pa, const uint32_t* a, const sorted_part& pb,
                   const uint32_t* b, const std::vector<attrib*>& schema) {
  for (const attrib* e : schema) {
    if (e->is_char) {
      const int c = pa.text_at(a).compare(pb.text_at(b));
      if (c != 0) return c;
      a += 2;
      b += 2;
    } else {
      if (*a != *b) return sorted_part::number_at(a) < sorted_part::number_at(b) ? -1 : 1;
      ++a;
      ++b;
    }
  }
  return 0;
}

// A 64-bit key that orders records like their first field does, as far as it can tell them
// apart: the number, or the first eight bytes of the text. Equal keys need a full comparison.
uint64_t sort_key(const sorted_part& part, const uint32_t* w, bool is_char) {
  if (!is_char) return static_cast<uint64_t>(w[0] ^ 0x80000000u) << 32;
  const std::string_view t = part.text_at(w);
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (i < t.size() ? static_cast<unsigned char>(t[i]) : 0u);
  }
  return key;
}

// Sorts `order` by key, stably, a byte of the key at a time from the lowest (a radix sort): its
// cost grows with the number of records alone, where a comparison sort's grows faster and
// reaches further into memory as the records outgrow the cache. Bytes that are the same in
// every key (the four low ones of an integer's key, the common start of texts) are passed by.
void sort_by_key(std::vector<sorted_part::entry>& order) {
  constexpr size_t kBytes = 8, kValues = 256;
  // Small parts are left to the comparison sort, which needs no second buffer.
  if (order.size() < 4096) {
    std::stable_sort(
        order.begin(), order.end(),
        [](const sorted_part::entry& x, const sorted_part::entry& y) { return x.key() < y.key(); });
    return;
  }
  std::vector<std::array<size_t, kValues>> counts(kBytes);
  for (auto& c : counts)
    c.fill(0);
  for (const sorted_part::entry& e : order) {
    const uint64_t key = e.key();
    for (size_t b = 0; b < kBytes; ++b)
      ++counts[b][key >> (8 * b) & 0xff];
  }
  std::vector<sorted_part::entry> other(order.size());
  for (size_t b = 0; b < kBytes; ++b) {
    std::array<size_t, kValues>& c = counts[b];
    if (std::find(c.begin(), c.end(), order.size()) != c.end()) continue;  // one value only
    size_t at = 0;
    for (size_t& n : c)
      at += std::exchange(n, at);
    for (const sorted_part::entry& e : order)
      other[c[e.key() >> (8 * b) & 0xff]++] = e;
    order.swap(other);
  }
}

// Parses the lines of `part.text`, which holds only data lines, and sorts them.
void parse_and_sort(const std::vector<attrib*>& schema, sorted_part& part) {
  part.stride = 0;
  for (const attrib* a : schema)
    part.stride += a->is_char ? 2 : 1;
  // Room for every field at once: growing by copying would cost more than counting the lines.
  const size_t lines =
      static_cast<size_t>(std::count(part.text.begin(), part.text.end(), '\n')) + 1;
  // A buffer far larger than this block needs is given back rather than held on.
  auto far_larger = [](size_t capacity, size_t need) {
    return capacity > need && capacity - need > need;
  };
  // Where size_t has 32 bits, the words of many lines of a wide schema may be more than a
  // vector can hold: then nothing is reserved, and the words run out of memory as they come.
  if (part.stride == 0 || lines <= part.words.max_size() / part.stride) {
    const size_t words = lines * part.stride;
    if (far_larger(part.words.capacity(), words)) std::vector<uint32_t>().swap(part.words);
    part.words.reserve(words);
  }
  if (far_larger(part.order.capacity(), lines)) std::vector<sorted_part::entry>().swap(part.order);
  large_page_hint(part.words.data(), part.words.capacity() * sizeof(uint32_t));
  line_reader in(part.text);
  size_t count = 0;
  for (;;) {
    const std::string_view line = in.next();
    if (line.empty()) break;
    parse_data_line(line, schema, part);
    ++count;
    if (in.eof()) break;  // the last line had no line end
  }
  part.order.reserve(count);
  large_page_hint(part.order.data(), count * sizeof(sorted_part::entry));
  part.order.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t key =
        schema.empty() ? 0
                       : sort_key(part, part.words.data() + i * part.stride, schema[0]->is_char);
    part.order[i] = {static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key),
                     static_cast<uint32_t>(i)};
  }
  sort_by_key(part.order);
  // Records whose keys are equal are put in record order by a full comparison. Keys seldom
  // repeat, so these runs are short and lie next to each other: the comparison sort stays in
  // the cache.
  auto full_order = [&](const sorted_part::entry& x, const sorted_part::entry& y) {
    return compare_fields(part, part.at(x), part, part.at(y), schema) < 0;
  };
  for (auto from = part.order.begin(); from != part.order.end();) {
    auto to = from + 1;
    while (to != part.order.end() && to->key() == from->key())
      ++to;
    if (to - from > 1) std::sort(from, to, full_order);
    from = to;
  }
}

// Builds the records of sorted parts into `rel` in record order, merging the parts and holding
// equal records once.
void build(relation& rel, const std::vector<sorted_part>& parts) {
  const std::vector<attrib*>& schema = *rel.schema;
  const size_t count = parts.size();
  std::vector<size_t> next(count, 0);
  const sorted_part* last_part = nullptr;
  const uint32_t* last = nullptr;
  uint64_t last_key = 0;
  // Records are visited in sorted order, so their fields and texts are scattered: fetch a few
  // records ahead, the fields first and their texts once the fields are likely in cache.
  constexpr size_t kFieldsAhead = 16, kTextsAhead = 8;
  size_t total = 0;
  for (const sorted_part& part : parts)
    total += part.order.size();
  rel.reserve_records(total);
  record_builder b(rel);
  for (;;) {
    // The part whose next record comes first; on a tie the earliest part, so the order is the
    // same however many parts there are.
    size_t p = count;
    for (size_t i = 0; i < count; ++i) {
      if (next[i] == parts[i].order.size()) continue;
      if (p == count) {
        p = i;
        continue;
      }
      const auto& x = parts[i].order[next[i]];
      const auto& y = parts[p].order[next[p]];
      if (x.key() < y.key() ||
          (x.key() == y.key() &&
           compare_fields(parts[i], parts[i].at(x), parts[p], parts[p].at(y), schema) < 0)) {
        p = i;
      }
    }
    if (p == count) return;
    const sorted_part& part = parts[p];
    const size_t k = next[p]++;
    if (k + kFieldsAhead < part.order.size()) prefetch(part.at(part.order[k + kFieldsAhead]));
    if (k + kTextsAhead < part.order.size()) {
      const uint32_t* ahead = part.at(part.order[k + kTextsAhead]);
      for (const attrib* a : schema) {
        if (a->is_char) {
          prefetch(part.text_at(ahead).data());
          ahead += 2;
        } else {
          ++ahead;
        }
      }
    }
    const sorted_part::entry& e = part.order[k];
    const uint32_t* f = part.at(e);
    if (last != nullptr && last_key == e.key() &&
        compare_fields(*last_part, last, part, f, schema) == 0) {
      continue;  // an equal record is held once
    }
    last_part = &part;
    last = f;
    last_key = e.key();
    for (const attrib* a : schema) {
      if (a->is_char) {
        b.push_str(part.text_at(f));
        f += 2;
      } else {
        b.push_int(sorted_part::number_at(f));
        ++f;
      }
    }
    rel.append_rec(b);
  }
}

// Cuts `data` at line ends into at most `n` parts of about equal size. The parts' buffers are
// those of the block before, emptied.
void cut_parts(std::string_view data, size_t n, std::vector<sorted_part>& parts) {
  size_t count = 0;
  size_t from = 0;
  for (size_t i = 1; i <= n && from < data.size(); ++i) {
    size_t to = data.size();
    if (i < n) {
      const size_t nl = data.find('\n', std::max(from, data.size() / n * i));
      if (nl != std::string_view::npos) to = nl + 1;
    }
    if (count == parts.size()) parts.emplace_back();
    sorted_part& part = parts[count++];
    part.text = data.substr(from, to - from);
    part.words.clear();
    part.aside.clear();
    part.order.clear();
    from = to;
  }
  parts.resize(count);
}

// Builds the records of one block's data lines into `rel`. The records are sorted once and then
// inserted in record order, which costs far less than inserting them one by one in input order,
// and lays the values out in memory in the order in which they are later walked. A large block
// is cut into parts that are parsed and sorted on as many threads as the machine has cores, then
// merged.
void load_block(std::string_view data, relation& rel, unsigned wanted_parts,
                std::vector<sorted_part>& parts) {
  const std::vector<attrib*>& schema = *rel.schema;
  // Blocks with fewer bytes of data lines than this are read in one part: a second thread would
  // cost more to start than it saves.
  constexpr size_t kParallelBytes = size_t{1} << 20;
  // Texts are placed by 32-bit offsets into their part, so parts stay well below 4 GB.
  constexpr size_t kPartBytes = size_t{1} << 31;
  constexpr unsigned kMostParts = 4;
  const unsigned cores = hardware_threads();
  size_t n = wanted_parts != 0 ? wanted_parts : std::min(cores, kMostParts);
  if (data.size() < kParallelBytes) n = 1;
  n = std::max(n, data.size() / kPartBytes + 1);
  cut_parts(data, n, parts);
  const size_t threads = std::max<size_t>(1, std::min<size_t>(cores, parts.size()));
  run_in_parallel(threads, [&](size_t first) {
    for (size_t i = first; i < parts.size(); i += threads)
      parse_and_sort(schema, parts[i]);
  });
  build(rel, parts);
}

}  // namespace

void read_relations(line_reader& in, catalogue& into, unsigned parts_per_block) {
  std::string_view line;
  // Reused from block to block: a block of about the size of the one before needs no new
  // memory to be read.
  std::vector<sorted_part> parts;
  while (find_header(in, line) == header_search::found) {
    std::unique_ptr<relation> rel = parse_header(line);
    load_block(take_data_lines(in), *rel, parts_per_block, parts);
    into.relations.push_back(std::move(rel));
  }
}

}  // namespace relalg
