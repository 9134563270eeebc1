/*
 * Builds JSON text by appending to a string, copying whole UTF-8 characters unchanged and escaping
 * or replacing the bytes that cannot stand as they are.
 */
#include "json.h"

#include <cmath>
#include <cstdio>

#include "utf8.h"

namespace relalg {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (const size_t n = utf8_length(text, i); n > 0) {
      out += text.substr(i, n);
      // This moves past the whole character, so the ++i below must be skipped.
      i += n;
      continue;
    } else {
      out += "\xEF\xBF\xBD";
    }
    ++i;
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

void append_json_field(std::string& out, std::string_view name) {
  out += ",\"";
  // Copied unescaped, so the name must hold no quote, backslash or control byte.
  out += name;
  out += "\":";
}

}  // namespace relalg
