// JSON text: the one writer of strings, numbers and fields for every program that writes JSON.
// Whatever bytes a text holds, what comes out is valid JSON.
#pragma once

#include <string>
#include <string_view>

namespace relalg {

// Appends `text` as a JSON string, quotes included: quotes and backslashes escaped, line ends
// and tabs as \n \r \t, other control bytes as \u00XX, and each byte that starts no UTF-8
// character as U+FFFD, as a reader would show it.
void append_json_string(std::string& out, std::string_view text);

// `text` as a JSON string (the same rules as append_json_string).
std::string json_string(std::string_view text);

// A number as JSON writes it: whole numbers without a point, ten significant digits. JSON has no
// infinity or NaN: such a value is written as null.
std::string json_number(double v);

// Appends `,"name":`, the start of a field after another.
void append_json_field(std::string& out, std::string_view name);

}  // namespace relalg
