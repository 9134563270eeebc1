#include "reader.h"

#include <memory>

#include "common.h"
#include "relation.h"
#include "run.h"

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

// Header: "Name(a int, b char(8))". The cuts are positional and never validate anything.
std::unique_ptr<relation> parse_header(std::string_view line) {
  auto rel = std::make_unique<relation>();
  const size_t p = line.find('(');
  rel->name(std::string(line.substr(0, p)));
  std::string_view list = drop_last(p == std::string_view::npos ? line : tail(line, p + 1));

  while (list.find(' ') != std::string_view::npos) {
    attrib a;
    a.name = std::string(list.substr(0, list.find(' ')));
    std::string_view tested;
    const size_t c = list.find(',');
    if (c != std::string_view::npos) {
      tested = list.substr(0, c + 1);
      list = tail(list, c + 2);  // the comma and the one character after it
    } else {
      tested = drop_last(list);
      list = {};
    }
    a.is_char = tested.find("char") != std::string_view::npos;
    const size_t k = tested.find("char(");
    a.len = k == std::string_view::npos ? 0 : parse_int(tested.substr(k + 5));
    rel->add_attrib(a);
  }
  return rel;
}

// Data line: one comma-separated field per attribute; a missing field repeats the last one.
void parse_data_line(std::string_view line, relation& rel, record_builder& b) {
  std::string_view rest = line;
  for (const attrib* a : *rel.schema) {
    const size_t c = rest.find(',');
    const std::string_view field = rest.substr(0, c);
    if (a->is_char) {
      // The quote marks are dropped unseen; a field of fewer than two characters gives "".
      b.push_str(field.size() >= 2 ? field.substr(1, field.size() - 2) : std::string_view());
    } else {
      b.push_int(parse_int(field));
    }
    if (c != std::string_view::npos) rest = rest.substr(c + 1);
  }
  rel.add_rec(b);
}

}  // namespace

std::string_view line_reader::next() {
  if (pos_ >= text_.size()) {
    eof_ = true;
    return {};
  }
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
  record_builder b;
  while (!in.eof()) {
    std::string_view line;
    int reads = 0;
    while (line.empty() && reads < kHeaderSearchReads) {
      line = in.next();
      ++reads;
    }
    if (reads == kHeaderSearchReads) return;
    // A header on the input's last line, without a line end, is not used.
    if (in.eof()) return;

    std::unique_ptr<relation> rel = parse_header(line);
    for (;;) {
      line = in.next();
      if (line.empty()) break;
      parse_data_line(line, *rel, b);
      if (in.eof()) break;
    }
    r.push_back(std::move(rel));
  }
}

}  // namespace relalg
