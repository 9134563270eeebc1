#include "reader.h"

#include <memory>

#include "numbers.h"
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

}  // namespace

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

attrib attribute_of(const attribute_cut& cut) {
  attrib a;
  a.name = std::string(cut.name);
  a.is_char = cut.tested.find("char") != std::string_view::npos;
  const size_t k = cut.tested.find("char(");
  a.len = k == std::string_view::npos ? 0 : parse_int(cut.tested.substr(k + 5));
  return a;
}

field_value value_of_field(std::string_view field, bool is_char) {
  field_value v;
  v.is_char = is_char;
  if (is_char) {
    v.text = unquote(field);
  } else {
    v.number = parse_int(field);
  }
  return v;
}

std::unique_ptr<relation> parse_header(std::string_view line) {
  auto rel = std::make_unique<relation>();
  const header_cut cut = cut_header(line);
  rel->name(std::string(cut.name));
  for (const attribute_cut& c : cut.attributes)
    rel->add_attrib(attribute_of(c));
  return rel;
}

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

}  // namespace relalg
