#include "reader.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>
#if !defined(__wasi__)
#include <thread>
#endif

#include "catalogue.h"
#include "common.h"
#include "relation.h"

namespace relalg {

namespace {

// Reads after this many in one search for a header end the reading, so at most 54 empty lines
// may stand before a header.
constexpr int kHeaderSearchReads = 56;

// Text after position `from`, or the empty text when `from` lies at or past the end.
std::string_view tail(std::string_view s, size_t from) {
  return from < s.size() ? s.substr(from) : std::string_view();
}

std::string_view drop_last(std::string_view s) {
  if (!s.empty()) s.remove_suffix(1);
  return s;
}

std::unique_ptr<relation> parse_header(std::string_view line) {
  auto rel = std::make_unique<relation>();
  const header_cut cut = cut_header(line);
  rel->name(std::string(cut.name));
  for (const attribute_cut& c : cut.attributes) {
    attrib a;
    a.name = std::string(c.name);
    a.is_char = c.tested.find("char") != std::string_view::npos;
    const size_t k = c.tested.find("char(");
    a.len = k == std::string_view::npos ? 0 : parse_int(c.tested.substr(k + 5));
    rel->add_attrib(a);
  }
  return rel;
}

// One field of a data line; the attribute's kind says which member holds its value.
struct field {
  std::string_view text;
  int32_t number = 0;
};

// Data line: one comma-separated field per attribute; a missing field repeats the last one.
void parse_data_line(std::string_view line, const std::vector<attrib*>& schema,
                     std::vector<field>& out) {
  std::string_view rest = line;
  for (const attrib* a : schema) {
    const std::string_view f = next_field(rest);
    if (a->is_char) {
      out.push_back({unquote(f), 0});
    } else {
      out.push_back({{}, parse_int(f)});
    }
  }
}

// The record order on parsed records of one schema: every record has one field per entry.
int compare_fields(const field* a, const field* b, const std::vector<attrib*>& schema) {
  for (size_t i = 0; i < schema.size(); ++i) {
    if (schema[i]->is_char) {
      const int c = a[i].text.compare(b[i].text);
      if (c != 0) return c;
    } else if (a[i].number != b[i].number) {
      return a[i].number < b[i].number ? -1 : 1;
    }
  }
  return 0;
}

// A 64-bit key that orders records like their first field does, as far as it can tell them
// apart: the number, or the first eight bytes of the text. Equal keys need a full comparison.
uint64_t sort_key(const field& f, bool is_char) {
  if (!is_char) return static_cast<uint64_t>(static_cast<uint32_t>(f.number) ^ 0x80000000u) << 32;
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (i < f.text.size() ? static_cast<unsigned char>(f.text[i]) : 0u);
  }
  return key;
}

// A hint to fetch memory ahead of its use; nothing where the compiler has no such builtin.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// The data lines of one part of a block, parsed, and their order: `order` lists the records by
// their 64-bit keys, then by the record order of their fields.
struct sorted_part {
  struct entry {
    uint64_t key;
    size_t index;
  };
  std::vector<field> fields;
  std::vector<entry> order;
  size_t width = 0;

  const field* at(const entry& e) const { return fields.data() + e.index * width; }
};

// Parses the lines of `text`, which holds only data lines, into `part`, and sorts them.
void parse_and_sort(std::string_view text, const std::vector<attrib*>& schema, sorted_part& part) {
  const size_t width = schema.size();
  part.width = width;
  // Room for every field at once: growing by copying would cost more than counting the lines.
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  part.fields.reserve(lines * width);
  large_page_hint(part.fields.data(), part.fields.capacity() * sizeof(field));
  line_reader in(text);
  size_t count = 0;
  for (;;) {
    const std::string_view line = in.next();
    if (line.empty()) break;
    parse_data_line(line, schema, part.fields);
    ++count;
    if (in.eof()) break;  // the last line had no line end
  }
  part.order.reserve(count);
  large_page_hint(part.order.data(), count * sizeof(sorted_part::entry));
  part.order.resize(count);
  for (size_t i = 0; i < count; ++i) {
    part.order[i] = {width > 0 ? sort_key(part.fields[i * width], schema[0]->is_char) : 0, i};
  }
  std::sort(part.order.begin(), part.order.end(),
            [&](const sorted_part::entry& x, const sorted_part::entry& y) {
              if (x.key != y.key) return x.key < y.key;
              return compare_fields(part.at(x), part.at(y), schema) < 0;
            });
}

// Reads past the block's data lines, which run to the first empty line or the end, and returns
// them.
std::string_view take_data_lines(line_reader& in) {
  const std::string_view rest = in.rest();
  for (;;) {
    const std::string_view before = in.rest();
    const std::string_view line = in.next();
    if (line.empty()) {
      return before.empty() ? rest
                            : rest.substr(0, static_cast<size_t>(before.data() - rest.data()));
    }
    if (in.eof()) return rest;
  }
}

// Builds the records of sorted parts into `rel` in record order, merging the parts and holding
// equal records once.
void build(relation& rel, const sorted_part* parts, size_t count) {
  const std::vector<attrib*>& schema = *rel.schema;
  const size_t width = schema.size();
  size_t next[2] = {0, 0};
  const field* last = nullptr;
  uint64_t last_key = 0;
  // Records are visited in sorted order, so their fields and texts are scattered: fetch a few
  // records ahead, the fields first and their texts once the fields are likely in cache.
  constexpr size_t kFieldsAhead = 16, kTextsAhead = 8;
  rel.reserve_records(parts[0].order.size() + (count > 1 ? parts[1].order.size() : 0));
  record_builder b(rel);
  for (;;) {
    // The part whose next record comes first; on a tie the first part, so the order is the
    // same on any number of threads.
    size_t p = count;
    for (size_t i = 0; i < count; ++i) {
      if (next[i] == parts[i].order.size()) continue;
      if (p == count) {
        p = i;
        continue;
      }
      const auto& x = parts[i].order[next[i]];
      const auto& y = parts[p].order[next[p]];
      if (x.key < y.key ||
          (x.key == y.key && compare_fields(parts[i].at(x), parts[p].at(y), schema) < 0)) {
        p = i;
      }
    }
    if (p == count) return;
    const sorted_part& part = parts[p];
    const size_t k = next[p]++;
    if (k + kFieldsAhead < part.order.size()) prefetch(part.at(part.order[k + kFieldsAhead]));
    if (k + kTextsAhead < part.order.size()) {
      const field* ahead = part.at(part.order[k + kTextsAhead]);
      for (size_t i = 0; i < width; ++i) {
        if (schema[i]->is_char) prefetch(ahead[i].text.data());
      }
    }
    const sorted_part::entry& e = part.order[k];
    const field* f = part.at(e);
    if (last != nullptr && last_key == e.key && compare_fields(last, f, schema) == 0) {
      continue;  // an equal record is held once
    }
    last = f;
    last_key = e.key;
    for (size_t i = 0; i < width; ++i) {
      if (schema[i]->is_char) {
        b.push_str(f[i].text);
      } else {
        b.push_int(f[i].number);
      }
    }
    rel.append_rec(b);
  }
}

unsigned g_reader_threads = 0;  // 0: what the hardware offers

// Reads the data lines of one block into `rel`. The records are sorted once and then inserted in
// record order, which costs far less than inserting them one by one in input order, and lays
// the values out in memory in the order in which they are later walked. A large block is parsed
// and sorted in two halves on two threads where the machine has two cores, then merged.
void read_data_lines(line_reader& in, relation& rel) {
  const std::vector<attrib*>& schema = *rel.schema;
  const std::string_view data = take_data_lines(in);
  sorted_part parts[2];
  size_t count = 1;
#if !defined(__wasi__)
  // Blocks with fewer bytes of data lines than this are read on one thread: a second would cost
  // more to start than it saves.
  constexpr size_t kParallelBytes = size_t{1} << 20;
  const unsigned threads =
      g_reader_threads != 0 ? g_reader_threads : std::max(1u, std::thread::hardware_concurrency());
  const size_t cut = data.find('\n', data.size() / 2);
  if (threads > 1 && data.size() >= kParallelBytes && cut != std::string_view::npos &&
      cut + 1 < data.size()) {
    // An exception (running out of memory) in the second thread is carried over to this one.
    std::exception_ptr failure;
    {
      std::jthread second([&] {
        try {
          parse_and_sort(data.substr(cut + 1), schema, parts[1]);
        } catch (...) {
          failure = std::current_exception();
        }
      });
      parse_and_sort(data.substr(0, cut + 1), schema, parts[0]);
    }
    if (failure) std::rethrow_exception(failure);
    count = 2;
  }
#endif
  if (count == 1) parse_and_sort(data, schema, parts[0]);
  build(rel, parts, count);
}

}  // namespace

// Header: "Name(a int, b char(8))". The cuts are positional and never validate anything.
header_cut cut_header(std::string_view line) {
  header_cut cut;
  const size_t p = line.find('(');
  cut.name = line.substr(0, p);
  std::string_view list = drop_last(p == std::string_view::npos ? line : tail(line, p + 1));
  cut.list = list;
  while (list.find(' ') != std::string_view::npos) {
    attribute_cut a;
    a.name = list.substr(0, list.find(' '));
    const size_t c = list.find(',');
    if (c != std::string_view::npos) {
      a.tested = list.substr(0, c + 1);
      list = tail(list, c + 2);  // the comma and the one character after it
    } else {
      a.tested = drop_last(list);
      list = {};
    }
    cut.attributes.push_back(a);
  }
  cut.rest = list;
  return cut;
}

void set_reader_threads(unsigned threads) {
  g_reader_threads = threads;
}

header_search find_header(line_reader& in, std::string_view& header) {
  if (in.eof()) return header_search::end;
  std::string_view line;
  int reads = 0;
  while (line.empty() && reads < kHeaderSearchReads) {
    line = in.next();
    ++reads;
  }
  header = line;
  if (reads == kHeaderSearchReads) return header_search::too_many_empty_lines;
  if (in.eof()) return line.empty() ? header_search::end : header_search::header_without_line_end;
  return header_search::found;
}

std::string_view line_reader::next() {
  if (pos_ >= text_.size()) {
    eof_ = true;
    return {};
  }
  ++line_number_;
  std::string_view line;
  const size_t nl = text_.find('\n', pos_);
  if (nl == std::string_view::npos) {
    line = text_.substr(pos_);
    pos_ = text_.size();
    eof_ = true;
  } else {
    line = text_.substr(pos_, nl - pos_);
    pos_ = nl + 1;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void read_relations(line_reader& in) {
  std::string_view line;
  while (find_header(in, line) == header_search::found) {
    std::unique_ptr<relation> rel = parse_header(line);
    read_data_lines(in, *rel);
    r.push_back(std::move(rel));
  }
}

}  // namespace relalg
