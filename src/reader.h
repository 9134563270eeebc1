// The relation file reader: turns the relation blocks of the input into catalogue relations.
#pragma once

#include <cstddef>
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

// How many parts one large block is cut into, each parsed and sorted on its own, on as many
// threads as the machine has cores: 0 (the default) for one per core, up to four; 1 reads it
// whole on the calling thread. The catalogue is the same either way.
void set_reader_parts(unsigned parts);

// Reads relation blocks (up to 54 empty lines, a header line, data lines, an empty line or the
// end) from `in` and appends one relation per block to the catalogue `r`, in input order. Writes
// no message: any line yields whatever the header and data line rules make of it.
void read_relations(line_reader& in);

}  // namespace relalg
