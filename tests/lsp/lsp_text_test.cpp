// The two ways a document's lines are counted, kept apart: the client's positions (lines ending
// at LF, CRLF or a carriage return alone; UTF-16 units or bytes) against relalg's places (lines
// ending at a line feed; bytes), both ways, on texts with every kind of line end and characters
// of one to four bytes; diagnostics on files with lone carriage returns where relalg-check's
// findings are.
#include "lsp_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check_input.h"
#include "lsp_features.h"
#include "utf8.h"

namespace relalg {
namespace {

constexpr auto kUtf16 = position_units::utf16;
constexpr auto kUtf8 = position_units::utf8;

std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// "x😀y": the emoji is four bytes and two UTF-16 units (a surrogate pair).
const std::string kEmoji = "x\xF0\x9F\x98\x80y";
// "éx" as e and a combining acute accent (two bytes, one unit).
const std::string kCombining = "e\xCC\x81x";

TEST(LspText, ClientPositionsAndRelalgsPlacesBothWays) {
  struct {
    const char* what;
    std::string text;
    text_position at;  // the client's
    position_units units;
    size_t offset;       // the byte it stands for
    line_place place;    // relalg's line and byte there
    text_position back;  // the client's position of that byte
  } cases[] = {
      {"LF", "ab\ncd\n", {1, 1}, kUtf16, 4, {1, 1}, {1, 1}},
      {"LF, the empty line after the last line end", "ab\ncd\n", {2, 0}, kUtf16, 6, {2, 0}, {2, 0}},
      {"CRLF", "ab\r\ncd", {1, 0}, kUtf16, 4, {1, 0}, {1, 0}},
      {"CRLF, past the line's end", "ab\r\ncd", {0, 9}, kUtf16, 2, {0, 2}, {0, 2}},
      // relalg reads "ab\rcd" as one line; the client has two.
      {"a lone CR", "ab\rcd\nef", {1, 1}, kUtf16, 4, {0, 4}, {1, 1}},
      {"a lone CR, the line after", "ab\rcd\nef", {2, 1}, kUtf16, 7, {1, 1}, {2, 1}},
      {"a lone CR, past the line's end", "ab\rcd\nef", {0, 5}, kUtf16, 2, {0, 2}, {0, 2}},
      {"mixed", "a\rb\r\nc\nd", {1, 1}, kUtf16, 3, {0, 3}, {1, 1}},
      {"mixed, after CRLF", "a\rb\r\nc\nd", {2, 0}, kUtf16, 5, {1, 0}, {2, 0}},
      {"mixed, after LF", "a\rb\r\nc\nd", {3, 1}, kUtf16, 8, {2, 1}, {3, 1}},
      {"old Mac line ends: all one line to relalg",
       "q\rR(a int)\r1\r",
       {2, 1},
       kUtf16,
       12,
       {0, 12},
       {2, 1}},
      {"a line past the last", "ab\ncd", {5, 0}, kUtf16, 5, {1, 2}, {1, 2}},
      {"an empty text", "", {0, 3}, kUtf16, 0, {0, 0}, {0, 0}},
      {"an emoji, before it", kEmoji, {0, 1}, kUtf16, 1, {0, 1}, {0, 1}},
      {"an emoji, inside its surrogate pair", kEmoji, {0, 2}, kUtf16, 1, {0, 1}, {0, 1}},
      {"an emoji, after it", kEmoji, {0, 3}, kUtf16, 5, {0, 5}, {0, 3}},
      {"an emoji, inside its bytes", kEmoji, {0, 3}, kUtf8, 1, {0, 1}, {0, 1}},
      {"an emoji, after its bytes", kEmoji, {0, 5}, kUtf8, 5, {0, 5}, {0, 5}},
      {"an emoji after a lone CR", "a\r" + kEmoji, {1, 2}, kUtf16, 3, {0, 3}, {1, 1}},
      {"a combining mark is a character of its own", kCombining, {0, 1}, kUtf16, 1, {0, 1}, {0, 1}},
      {"after a combining mark", kCombining, {0, 2}, kUtf16, 3, {0, 3}, {0, 2}},
      {"inside a combining mark's bytes", kCombining, {0, 2}, kUtf8, 1, {0, 1}, {0, 1}},
      // A byte that starts no character is one unit either way, as U+FFFD.
      {"a stray byte", "a\x80z", {0, 2}, kUtf16, 2, {0, 2}, {0, 2}},
  };
  for (const auto& c : cases) {
    const line_index lines(c.text);
    const std::string where = std::string(c.what) + ": \"" + shown(c.text) + "\" at " +
                              std::to_string(c.at.line) + ":" + std::to_string(c.at.character) +
                              (c.units == kUtf8 ? " (bytes)" : " (UTF-16)");
    EXPECT_EQ(lines.offset_of(c.at, c.units), c.offset) << where;
    // The server's edits find the same byte without the index.
    EXPECT_EQ(offset_in(c.text, c.at, c.units), c.offset) << where;
    const line_place place = lines.place(c.at, c.units);
    EXPECT_EQ(place.line, c.place.line) << where;
    EXPECT_EQ(place.byte, c.place.byte) << where;
    const text_position back = lines.position_of(c.offset, c.units);
    EXPECT_EQ(back.line, c.back.line) << where;
    EXPECT_EQ(back.character, c.back.character) << where;
    EXPECT_EQ(lines.position(c.place.line, c.place.byte, c.units), c.back) << where;
  }
  // A carriage return at the text's end: to the client a line end with an empty line after it,
  // to relalg part of its last line's end.
  const line_index lines("ab\r");
  EXPECT_EQ(lines.client_line_count(), 2u);
  EXPECT_EQ(lines.line_count(), 1u);
  EXPECT_EQ(lines.offset_of({1, 0}, kUtf16), 3u);
  EXPECT_EQ(lines.place({1, 0}, kUtf16), (line_place{0, 2}));
  EXPECT_EQ(lines.position(0, 2, kUtf16), (text_position{0, 2}));
}

TEST(LspText, EveryByteMapsToACharactersStartAndBack) {
  const std::vector<std::string> texts = {
      "ab\ncd\n",         "ab\r\ncd",
      "ab\rcd\nef",       "a\rb\r\nc\nd\r",
      "q\rR(a int)\r1\r", "\xF0\x9F\x98\x80\r\xF0\x9F\x98\x80\r\n" + kCombining + "\n" + kEmoji};
  for (const std::string& text : texts) {
    const line_index lines(text);
    ASSERT_TRUE(is_utf8(text));
    for (const position_units units : {kUtf16, kUtf8}) {
      for (size_t offset = 0; offset <= text.size(); ++offset) {
        const text_position at = lines.position_of(offset, units);
        const size_t start = lines.offset_of(at, units);
        const std::string where = "\"" + shown(text) + "\" byte " + std::to_string(offset);
        // A byte inside a character or a CRLF stands for the place before it.
        EXPECT_LE(start, offset) << where;
        EXPECT_EQ(lines.position_of(start, units), at) << where;
        EXPECT_LT(at.line, lines.client_line_count()) << where;
        if (start < text.size()) {
          EXPECT_NE(static_cast<unsigned char>(text[start]) & 0xC0, 0x80) << where;
          EXPECT_NE(utf8_length(text, start), 0u) << where;
        }
      }
    }
  }
}

// The byte of `text` at the client's position `at` in bytes, the lines split as the protocol
// splits them (LF, CRLF, CR), written out here apart from the server's code; npos for a place
// past its line's end, which a sound position never is.
size_t client_offset(const std::string& text, text_position at) {
  size_t start = 0;
  for (size_t line = 0; line < at.line; ++line) {
    start = text.find_first_of("\r\n", start);
    if (start == std::string::npos) return std::string::npos;
    start += text.compare(start, 2, "\r\n") == 0 ? 2 : 1;
  }
  const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
  return start + at.character <= end ? start + at.character : std::string::npos;
}

// The byte of `text` at relalg-check's line and column (both from 1), lines split at LF only.
size_t relalg_offset(const std::string& text, size_t line, size_t column) {
  size_t start = 0;
  for (size_t l = 1; l < line; ++l)
    start = text.find('\n', start) + 1;
  return start + column - 1;
}

TEST(LspDiagnostics, StandWhereRelalgChecksFindingsAreOnFilesWithLoneCarriageReturns) {
  struct {
    const char* what;
    std::string text;
    size_t client_lines_reached;  // the last client line a diagnostic starts on
  } cases[] = {
      // All one line to relalg: the findings after the first are on the lines its fix makes,
      // each at its place in that one line.
      {"old Mac line ends", "project(R, c)\rR(a int, b int)\r1,2\r2,x\r", 3},
      // A CR alone inside a line of LF line ends is part of relalg's line.
      {"one lone CR among LF line ends", "project(R, c)\nR(a int, b int)\n1,2\r2,x\n", 3},
  };
  for (const auto& c : cases) {
    const std::vector<finding> findings = check_input(c.text);
    const json diagnostics =
        diagnostics_of("file:///f.txt", c.text, findings, kUtf8)["diagnostics"];
    ASSERT_EQ(diagnostics.size(), findings.size());
    size_t reached = 0;
    for (size_t i = 0; i < findings.size(); ++i) {
      const finding& f = findings[i];
      const json& start = diagnostics[i]["range"]["start"];
      const text_position at{start["line"].get<size_t>(), start["character"].get<size_t>()};
      reached = std::max(reached, at.line);
      EXPECT_EQ(client_offset(c.text, at), relalg_offset(c.text, f.line, f.column))
          << c.what << ": relalg-check " << f.line << ":" << f.column << " " << f.text
          << "\nclient " << start.dump();
    }
    EXPECT_EQ(reached, c.client_lines_reached) << c.what;
  }
}

}  // namespace
}  // namespace relalg
