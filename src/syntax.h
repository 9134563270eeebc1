// The query syntax shared by queries and conditions: the outer form of a call, the operand split
// and the name-list cut. Pure text cuts: nothing here evaluates, looks anything up or writes a
// diagnostic. Every view returned points into the text it was cut from, except empty arguments
// (take_outer_form) and empty names (cut_names), which may point nowhere: relalg-check places
// such a view at the end of the query line.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace relalg {

// The operator keywords, in the order in which a text is compared with them.
inline constexpr std::array<std::string_view, 6> kOperatorWords = {"rename",  "project", "select",
                                                                   "product", "union",   "minus"};
// The comparison words of a condition; AND, OR and NOT combine them.
inline constexpr std::array<std::string_view, 6> kComparisonWords = {"EQ",  "NEQ", "LT",
                                                                     "LTE", "GT",  "GTE"};

// A call "word(args)": the word is the text before the first "(" (all of it when there is
// none); the arguments are the text after that "(" without the text's last character.
struct outer_form {
  std::string_view word;
  std::string_view args;
  bool has_paren = false;
};
outer_form take_outer_form(std::string_view text);

// Position of the first comma at parenthesis depth 0, or -1. Only "(" and ")" change the depth,
// which may go negative.
std::ptrdiff_t findfirstcolonoutofpharses(std::string_view text);

// An argument text cut at its first comma at depth 0: the text before and after it. Without
// such a comma both parts are the whole text and `has_comma` is false.
struct operand_split {
  std::string_view left;
  std::string_view right;
  bool has_comma = false;
};
operand_split split_operands(std::string_view text);

// A text as a character field or a character literal holds it: without its first and last
// character, whatever they are (the quote marks, when it is written right); fewer than two
// characters give "", which still points into `text` (at its end), as the reader's offsets need.
inline std::string_view unquote(std::string_view text) {
  return text.size() >= 2 ? text.substr(1, text.size() - 2) : text.substr(text.size());
}

// Names separated by ",", starting at `from` and ended by the first ")" or the end of the text.
std::vector<std::string> cut_name_list(std::string_view text, size_t from);
// The same names as views into `text`.
std::vector<std::string_view> cut_names(std::string_view text, size_t from);

}  // namespace relalg
