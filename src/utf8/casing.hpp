#pragma once

// Letters, numbers and lower case by the Unicode Character Database, not by
// the C library's locale: the same answer on every machine (tables made by
// tools/unicode/make_casing_tables).

#include <string>
#include <string_view>

namespace utf8 {

// Python's str.isalnum() of one code point: a letter (general category L*) or
// a character with a numeric value, decimal ("9"), digit ("²") or numeric ("½", "Ⅻ").
bool is_alnum(char32_t c);

// Python's str.lower(): full lower-case mapping ("İ" gives "i̇"), and a final
// capital sigma lowered to "ς". Invalid bytes are kept as they are.
std::string lower(std::string_view text);

}  // namespace utf8
