/*
 * Spells names, texts and comments so that each dialect reads back what was meant, and decides
 * what it can hold at all. Callers ask dialect_holds_text before relying on text_literal, which
 * does not check again, and unfit_reason explains a refusal. Identifiers are made unique over a
 * whole list first and quoted afterwards, so the comparisons work on bare names. Case folding
 * covers ASCII letters only and is used for comparing, never for output.
 */
#include "sql_text.h"

#include <map>

#include "utf8.h"

namespace relalg {

namespace {

// PostgreSQL cuts longer names; SQLite and DuckDB hold names of any length.
constexpr size_t kLongestPostgresName = 63;

bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    c = fold(c);
  return out;
}

// Takes an unsigned byte because a negative char would index outside the digits. 0x0A gives "0A".
void append_hex_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

bool dialect_holds_text(sql_dialect dialect, bool csv, std::string_view text) {
  const bool zero = text.find('\0') != std::string_view::npos;
  if (dialect == sql_dialect::sqlite) return !(csv && zero);
  return !zero && is_utf8(text);
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + '"';
}

std::string text_literal(sql_dialect dialect, std::string_view text) {
  if (dialect == sql_dialect::sqlite && text.find('\0') != std::string_view::npos) {
    // A zero byte would end the statement's text: the bytes go in as a blob, read as text.
    std::string out = "CAST(X'";
    for (const char c : text)
      append_hex_byte(out, static_cast<unsigned char>(c));
    return out + "' AS TEXT)";
  }
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + '\'';
}

std::string comment_text(std::string_view text, size_t longest) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // Tested before each character, so none is split, and the result may pass the limit: with a
    // limit of 4, "abc", a line feed and more text give "abc\x0A...". The dots appear only when
    // text remains.
    if (out.size() >= longest) return out + "...";
    const auto c = static_cast<unsigned char>(text[i]);
    // Zero stands for a byte to be escaped. Just that one byte is consumed, so valid characters
    // after a broken sequence are still found.
    const size_t n = is_control(c) ? 0 : utf8_length(text, i);
    if (n == 0) {
      out += "\\x";
      append_hex_byte(out, c);
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

void append_csv_text(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
}

bool sql_name_set::taken(std::string_view name) const {
  return folded_.count(folded(name)) != 0;
}

void sql_name_set::take(std::string_view name) {
  folded_.insert(folded(name));
}

bool sql_can_name(std::string_view name, sql_dialect dialect) {
  if (dialect == sql_dialect::postgres && name.size() > kLongestPostgresName) return false;
  if (name.empty() || !is_utf8(name)) return false;
  // name_map writes SQL names into "--" comments unescaped, which works only because a line break
  // can never be part of one.
  for (const char c : name) {
    if (is_control(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::vector<std::string> unique_sql_names(const std::vector<std::string_view>& names,
                                          sql_dialect dialect, const sql_name_set& reserved,
                                          bool (*allowed)(std::string_view),
                                          std::string (*stable)(std::string_view, size_t)) {
  // Every name that shares its folded form loses its own spelling, not just the later ones;
  // otherwise the outcome would depend on order.
  std::map<std::string, size_t> count;
  for (std::string_view n : names)
    ++count[folded(n)];
  std::vector<std::string> out(names.size());
  std::vector<bool> kept(names.size(), false);
  sql_name_set used = reserved;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view n = names[i];
    // Testing against `reserved` is enough here: a count of 1 already rules out a clash with
    // another kept name.
    if (sql_can_name(n, dialect) && count[folded(n)] == 1 && !reserved.taken(n) &&
        (allowed == nullptr || allowed(n))) {
      out[i] = std::string(n);
      kept[i] = true;
      used.take(n);
    }
  }
  // Stable names come after all kept ones, so they give way to them. With stable_column, the list
  // a, A, a_1 keeps a_1, and the first two become a_1_ and A_2.
  for (size_t i = 0; i < names.size(); ++i) {
    if (kept[i]) continue;
    std::string s = stable(names[i], i);
    while (used.taken(s))
      s += '_';
    used.take(s);
    out[i] = std::move(s);
  }
  return out;
}

const char* dialect_name(sql_dialect d) {
  switch (d) {
    case sql_dialect::sqlite:
      return "SQLite";
    case sql_dialect::duckdb:
      return "DuckDB";
    case sql_dialect::postgres:
      return "PostgreSQL";
  }
  return "SQL";
}

std::string unfit_reason(std::string_view text, sql_dialect d) {
  // Tested first, so a text with both defects is reported for its zero byte. For SQLite this is
  // the only possible reason, as it refuses nothing else.
  if (text.find('\0') != std::string_view::npos) {
    return std::string("it holds a zero byte, which ") +
           (d == sql_dialect::sqlite ? "a CSV file for SQLite" : dialect_name(d)) +
           " cannot hold in a text";
  }
  return std::string("it is not UTF-8, and ") + dialect_name(d) + "'s texts must be";
}

// Text columns compare byte by byte, as relalg's texts do: SQLite's and DuckDB's default
// collation is binary; PostgreSQL's "C" is.
const char* sql_text_type(sql_dialect d) {
  switch (d) {
    case sql_dialect::sqlite:
      return "TEXT";
    case sql_dialect::duckdb:
      return "VARCHAR";
    case sql_dialect::postgres:
      // The collation is part of the returned type because callers paste it straight after a
      // column's name in CREATE TABLE.
      return "text COLLATE \"C\"";
  }
  return "TEXT";
}

}  // namespace relalg
