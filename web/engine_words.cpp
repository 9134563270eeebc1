// Writes the JavaScript module of relalg's words and messages that the page is built with: the
// operator and condition words from the engine's word tables, and each of relalg's messages as
// its fixed pieces, so that a word or a text changed in the engine changes the page. Run at build
// time (web/CMakeLists.txt, and tests/CMakeLists.txt for the page's unit tests) as
// `engine_words OUTPUT`, which replaces OUTPUT whole; exits 1 when it cannot, or when a message
// has no place for the text it names.
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "json.h"
#include "messages.h"
#include "platform_files.h"
#include "syntax.h"

namespace relalg {
namespace {

std::string_view second_of(second_operand s) {
  switch (s) {
    case second_operand::new_name:
      return "new name";
    case second_operand::attribute_names:
      return "attribute names";
    case second_operand::condition:
      return "condition";
    case second_operand::relation:
      return "relation";
  }
  return {};
}

// `text` cut at each of `names`, in order: the fixed pieces around what a message names. Empty
// where one of `names` is not there.
std::vector<std::string> pieces(std::string_view text, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  size_t at = 0;
  for (const std::string& name : names) {
    const size_t found = text.find(name, at);
    if (found == std::string_view::npos) return {};
    out.emplace_back(text.substr(at, found - at));
    at = found + name.size();
  }
  out.emplace_back(text.substr(at));
  return out;
}

struct message_kind {
  std::string_view name;
  std::vector<std::string> pieces;
};

std::vector<message_kind> message_kinds() {
  // What the messages that name something are given: texts no message holds of its own.
  const std::string name = "\x01";
  const size_t left = 1000000007;
  const size_t right = 2000000011;
  return {
      {"wrongParameters", {std::string(messages::kWrongParameters)}},
      {"outOfMemory", {std::string(messages::kOutOfMemory)}},
      {"debugPlease", {std::string(messages::kDebugPlease)}},
      {"queryTooDeep", {std::string(messages::kQueryTooDeep)}},
      {"conditionTooDeep", {std::string(messages::kConditionTooDeep)}},
      {"wrongExpr", {std::string(messages::kWrongExpr)}},
      {"relationNotFound", pieces(messages::relation_not_found(name), {name})},
      {"typeMismatch",
       pieces(messages::type_mismatch(left, right), {std::to_string(left), std::to_string(right)})},
  };
}

bool write_module(const char* path) {
  std::string out =
      "// relalg's words and messages as the engine has them (src/engine/syntax.h,\n"
      "// src/engine/messages.h), written by web/engine_words.cpp as the page is built.\n\n"
      "// The operators, in the engine's order, each with what its second operand is.\n"
      "export const kOperators = [\n";
  for (const operator_word& w : kOperators) {
    out += "  { word: " + json_string(w.word) + ", second: " + json_string(second_of(w.second)) +
           " },\n";
  }
  out += "];\n\n// The condition words, in the engine's order.\nexport const kConditionWords = [";
  for (size_t i = 0; i < kConditionWords.size(); ++i)
    out += (i == 0 ? "" : ", ") + json_string(kConditionWords[i].word);
  out +=
      "];\n\n// relalg's messages by kind: the fixed pieces of each, with what it names (a "
      "relation's\n// name, an attribute's place) between them.\nexport const kMessages = {\n";
  for (const message_kind& k : message_kinds()) {
    if (k.pieces.empty()) {
      diag("engine_words: the message " + std::string(k.name) +
           " holds no place for what it names");
      return false;
    }
    out += "  " + std::string(k.name) + ": [";
    for (size_t i = 0; i < k.pieces.size(); ++i)
      out += (i == 0 ? "" : ", ") + json_string(k.pieces[i]);
    out += "],\n";
  }
  out += "};\n";
  int error = 0;
  if (!replace_file(path, out, &error)) {
    diag("engine_words: cannot write " + std::string(path) + ": " + error_text(error));
    return false;
  }
  return true;
}

}  // namespace
}  // namespace relalg

int main(int argc, char** argv) {
  if (argc != 2) {
    relalg::diag("usage: engine_words OUTPUT");
    return 2;
  }
  return relalg::write_module(argv[1]) ? 0 : 1;
}
