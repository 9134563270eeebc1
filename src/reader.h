// The relation file reader: turns the relation blocks of the input into catalogue relations.
#pragma once

#include <string_view>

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

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool eof_ = false;
};

// Reads relation blocks (up to 54 empty lines, a header line, data lines, an empty line or the
// end) from `in` and appends one relation per block to the catalogue `r`, in input order. Writes
// no message: any line yields whatever the header and data line rules make of it.
void read_relations(line_reader& in);

}  // namespace relalg
