// The forms of an explanation: text for a terminal, JSON for tools and the web page, and
// Graphviz dot. Every form is whole lines, each ended by a line feed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "explain.h"

namespace relalg {

// The tree drawn with indentation: each call's name, place in line 1 and text, then its result
// (header, count and marks, first records) and the messages that arose in it.
std::string explain_text(const explanation& e);

// One JSON object (see the manual page, relalg-explain(1), for its fields). Texts are the bytes
// relalg prints, where they are UTF-8; a byte that is not part of a UTF-8 character is given as
// U+FFFD. A step's text is cut after 60 bytes, as in the other forms.
std::string explain_json(const explanation& e);

// A Graphviz digraph: one box per call, an edge from each call to each operand.
std::string explain_dot(const explanation& e);

// What a step's marks and counts say, in the words every form uses: "every record dropped
// here", "the condition held for every record", "2 duplicates merged", ...
std::vector<std::string> mark_texts(const step& s);

// The word a step is named by: the operator, or "relation", "unknown" or "too_deep".
std::string_view step_word(const step& s);

}  // namespace relalg
