/*
 * Walks a selection's condition recursively, splitting each piece with describe_condition, and
 * reports to the query line where relalg would read it in a way the writer may not expect.
 * Connectives send their operands back into the walk one level deeper; a comparison ends the
 * descent and has its operands looked up in the schema. Whether both, neither or just one of them
 * is an attribute then picks the check. The one thing remembered between pieces is whether the
 * depth finding was already given.
 */
#include "check_condition.h"

#include <algorithm>

#include "check_operands.h"
#include "condition.h"
#include "messages.h"
#include "numbers.h"

namespace relalg {

namespace {

// A text that reads as a name rather than a literal: a letter or "_" first, then letters,
// digits, "_" and "." (for the qualified names people try).
bool looks_like_name(std::string_view t) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (t.empty() || !letter(t[0])) return false;
  for (const char c : t) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.') return false;
  }
  return true;
}

// "19.99": a number, just not one relalg reads whole.
bool looks_decimal(std::string_view t) {
  // Needs a point and a digit among nothing but signs, digits and points: "1.5" passes, "15" and
  // "." don't. "1.2.3" passes too, as the order isn't looked at.
  return t.find_first_not_of("+-0123456789.") == std::string_view::npos &&
         t.find('.') != std::string_view::npos &&
         t.find_first_of("0123456789") != std::string_view::npos;
}

std::string_view word_of(const condition_call& c) {
  return c.word.text;
}

// Where relalg finds a comparison operand in the schema (see compared_attribute), or -1.
std::ptrdiff_t compared(const shape& s, std::string_view operand) {
  return compared_attribute(
      s.attributes.size(), [&](size_t i) -> const std::string& { return s.attributes[i].name; },
      operand);
}

}  // namespace

void condition_checker::walk(const piece& text, const shape& s, int depth) {
  // The outermost condition has depth 1, so exactly kMaxConditionDepth levels are walked. The
  // return bounds the recursion even when the finding was already given.
  if (depth > kMaxConditionDepth) {
    if (!deep_reported_) {
      deep_reported_ = true;
      line_.add("deep condition", text, severity::error,
                "the condition is nested more than " + std::to_string(kMaxConditionDepth) +
                    " levels deep",
                relalg_writes(messages::kConditionTooDeep) + " and the condition holds there");
    }
    return;
  }
  const condition_call c = describe_condition(text.text, text.at);
  switch (c.kind) {
    case condition_kind::negation:
      walk(c.left, s, depth + 1);
      return;
    case condition_kind::both:
    case condition_kind::either: {
      const std::string word(word_of(c));
      if (!c.has_comma) {
        line_.one_operand(c.word, "has one condition",
                          "relalg uses it for both: " + word + "(c) is " + word + "(c,c)");
      }
      walk(c.left, s, depth + 1);
      // Without a comma the right side is the same text as the left; walking it again would repeat
      // its findings, doubling them at each nested level.
      if (c.has_comma) walk(c.right, s, depth + 1);
      return;
    }
    case condition_kind::unknown:
      // The operands of an unknown word aren't walked, so this is the one finding for the whole
      // piece.
      unknown_word(c);
      return;
    case condition_kind::comparison:
      break;
  }
  if (!c.has_comma) {
    line_.one_operand(c.word, "has one operand",
                      "relalg compares " + quoted(c.left.text) + " with itself");
  }
  if (s.known) comparison_operands(c, s);
}

void condition_checker::unknown_word(const condition_call& c) {
  line_.add("condition word", c.text, unknown_condition_word(word_of(c), {}));
}

void condition_checker::comparison_operands(const condition_call& c, const shape& s) {
  const std::ptrdiff_t li = compared(s, c.left.text);
  const std::ptrdiff_t ri = compared(s, c.right.text);
  // Each operand goes with its own index, so both sides get the duplicate-name check before the
  // cases below are told apart.
  for (const auto& [operand, at] : {std::pair{c.left, li}, {c.right, ri}}) {
    const std::string_view name = operand.text;
    const auto count = std::count_if(s.attributes.begin(), s.attributes.end(),
                                     [&](const shape_attrib& a) { return a.name == name; });
    // With attributes a, b, a the operand a counts 2, and the position named is 2, since positions
    // count from 0.
    if (count > 1) {
      line_.add("twice", operand, severity::warning,
                quoted(name) + " names " + std::to_string(count) + " attributes of " + s.name,
                "relalg compares the later one (position " + std::to_string(at) + ")");
    }
  }
  if (li >= 0 && ri >= 0) {
    two_attributes(c, li, ri, s);
  } else if (li < 0 && ri < 0) {
    no_attribute(c, s);
  } else {
    // Exactly one index is 0 or more here, so the -1 never reaches the vector. The same test puts
    // the attribute first and the literal second, whichever way round they were written.
    const bool is_char = s.attributes[li >= 0 ? li : ri].is_char;
    attribute_and_literal(li >= 0 ? c.left : c.right, li >= 0 ? c.right : c.left, is_char, s);
  }
}

void condition_checker::two_attributes(const condition_call& c, std::ptrdiff_t li,
                                       std::ptrdiff_t ri, const shape& s) {
  const bool lchar = s.attributes[li].is_char, rchar = s.attributes[ri].is_char;
  // Different kinds rule out li == ri, so the two findings can't both apply. For one attribute
  // compared with itself the two values are always equal, hence the 0 given to holds: an operator
  // that accepts equality keeps every record, a strict one keeps none.
  if (lchar != rchar) {
    line_.add(
        "kinds", c.word, severity::warning,
        quoted(c.left.text) + " is " + (lchar ? "a text" : "an integer") + " and " +
            quoted(c.right.text) + " " + (rchar ? "a text" : "an integer"),
        relalg_writes(messages::type_mismatch(static_cast<size_t>(li), static_cast<size_t>(ri))) +
            " for every record and keeps them all");
  } else if (li == ri && c.has_comma) {
    // Without a comma the operand was already named as compared with itself.
    line_.add("itself", c.word, severity::warning, quoted(c.left.text) + " is compared with itself",
              holds(c.op, 0) ? "the condition holds for every record"
                             : "the condition holds for no record");
  }
}

void condition_checker::no_attribute(const condition_call& c, const shape& s) {
  const auto name_like = [&](const piece& side) {
    // Only a side that reads as a name is reported, so a comparison of two numbers gives no
    // finding here, while two unknown names give one each.
    if (!looks_like_name(side.text)) return;
    line_.add("attribute", side, severity::warning,
              "no attribute " + quoted(side.text) + in_shape(side.text, s),
              "neither operand is an attribute, so the condition holds for every record" +
                  qualified_note(side.text));
  };
  name_like(c.left);
  // Without a comma both operands are one text, named once.
  if (c.has_comma) name_like(c.right);
}

void condition_checker::attribute_and_literal(const piece& attribute, const piece& literal,
                                              bool is_char, const shape& s) {
  const std::string_view text = literal.text;
  // Worked out by the attribute's kind, not by how the literal is written, because that is what
  // decides how relalg reads it.
  const std::string reading = is_char ? "the text " + quoted(unquote(text))
                                      : "the number " + std::to_string(parse_int(text));
  // The branches give at most one finding per literal, and their order matters: a bare word
  // compared with a text attribute is reported here as a missing attribute, not below as a text
  // without quotes.
  if (looks_like_name(text)) {
    line_.add("attribute", literal, severity::warning,
              "no attribute " + quoted(text) + in_shape(text, s),
              "relalg reads it as " + reading + " and compares " + quoted(attribute.text) +
                  " with that" + qualified_note(text));
  } else if (is_char && !is_quoted(text)) {
    // The first and last characters go even when they aren't quotes, so 2024 is compared as the
    // text 02.
    line_.add("literal kind", literal, severity::warning,
              (text.empty() ? std::string("an empty operand")
                            : quoted(text) + " is not between single quotes") +
                  ", but " + quoted(attribute.text) + " is a text",
              "relalg drops the literal's first and last characters and compares with " +
                  quoted(unquote(text)));
  } else if (!is_char && is_quoted(text)) {
    line_.add("literal kind", literal, severity::warning,
              quoted(text) + " is a text literal, but " + quoted(attribute.text) + " is an integer",
              "relalg reads it as " + reading);
  } else if (!is_char && !is_plain_number(text)) {
    // Names and quoted texts were dealt with above, so what is left is an empty operand, a decimal
    // such as 19.99, or a mix such as 12abc; each gets its own wording.
    line_.add("literal kind", literal, severity::warning,
              text.empty() ? std::string("an empty operand")
                           : quoted(text) + (looks_decimal(text) ? " is not an integer"
                                                                 : " is not a whole number"),
              "relalg reads it as " + reading);
  } else if (!is_char && beyond_32_bits(text)) {
    // Reached only by literals that are plain numbers, so size is the last thing that can be
    // wrong, as with 5000000000.
    line_.add("literal range", literal, severity::warning,
              quoted(text) + " is beyond the 32-bit range", "relalg reads it as " + reading);
  }
}

}  // namespace relalg
