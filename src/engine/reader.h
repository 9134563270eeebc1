// The relation file format: lines, the search for a header, the header and field cuts, a header
// read into a relation, the data lines of a block, a field's value. relalg's loader,
// relalg-check, relalg-explain and relalg-sql all read the input through these; nothing here
// builds a record or writes a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "relation.h"
#include "syntax.h"

namespace relalg {

// Hands out the lines of a text one by one. A line ends at a line feed, which is not part of it;
// one carriage return right before that line feed (or at the very end) is dropped too, so files
// with CR LF line ends read like LF files. Once the text is used up, every read gives the empty
// line and eof() is true; eof() also turns true on a last line that has no line end.
class line_reader {
 public:
  explicit line_reader(std::string_view text) : text_(text) {}

  std::string_view next();
  bool eof() const { return eof_; }
  // The text not handed out yet.
  std::string_view rest() const {
    return pos_ < text_.size() ? text_.substr(pos_) : std::string_view();
  }
  // How many lines have been handed out: the 1-based number of the last one.
  size_t line_number() const { return line_number_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t line_number_ = 0;
  bool eof_ = false;
};

// How the search for the next header line ended.
enum class header_search {
  found,                    // a header line, to be followed by its data lines
  end,                      // the input is used up
  too_many_empty_lines,     // more than 54 empty lines: reading stops here
  header_without_line_end,  // a header on the last line, without a line end: not used
};

// Reads up to and including the next non-empty line. Only `found` yields a block.
header_search find_header(line_reader& in, std::string_view& header);

// A header line cut the way the reader cuts it, as views into the line. Each attribute has a
// name and the text its kind and length are read from: "char" anywhere in it makes a character
// attribute, and the number after "char(" its length.
struct attribute_cut {
  std::string_view name;
  std::string_view tested;
};
struct header_cut {
  std::string_view name;
  std::string_view list;  // the attribute list, as the cuts start from it
  std::vector<attribute_cut> attributes;
  std::string_view rest;  // what the cuts leave unread: text without a space, or nothing
};
header_cut cut_header(std::string_view line);

// The schema entry the reader makes of one cut attribute: a character attribute when "char"
// stands anywhere in its tested text, of the length read (like parse_int) after "char(", or 0
// without one; an integer attribute otherwise.
attrib attribute_of(const attribute_cut& cut);

// One field cut off the front of the rest of a data line: the text up to the first comma, or all
// of it. Past a comma the rest moves on; without one it stays, so a line with too few fields
// repeats its last field.
inline std::string_view next_field(std::string_view& rest) {
  const size_t c = rest.find(',');
  const std::string_view f = rest.substr(0, c);
  if (c != std::string_view::npos) rest = rest.substr(c + 1);
  return f;
}

// What a field holds under its attribute: for a character attribute the text without its first
// and last character (see unquote), for an integer attribute the number parse_int reads.
struct field_value {
  bool is_char = false;
  std::string_view text;  // for a character attribute; a view into the field
  int32_t number = 0;     // for an integer attribute
};
field_value value_of_field(std::string_view field, bool is_char);

// A relation named and typed as the header `line` says (see cut_header), without records.
std::unique_ptr<relation> parse_header(std::string_view line);

// Reads past a block's data lines, which follow its header and run to the first empty line or
// the end, and returns them as one text, line ends included.
std::string_view take_data_lines(line_reader& in);

}  // namespace relalg
