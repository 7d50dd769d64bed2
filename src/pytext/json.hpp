#pragma once

// JSON values as Python's json module writes them and as Python tests them.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pytext/ordered_json.hpp"

namespace pytext {

// The deepest nesting json_loads reads: far beyond any document tarvo is sent,
// and shallow enough for every recursive writer (json_str, dump) to stay well
// within the stack.
inline constexpr int k_max_json_depth = 256;

// Well-formed JSON that json_loads still refuses. what() is a predicate for the
// text ("is nested more than 256 levels deep"), so callers put their subject before it.
class JsonLimitError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// json.loads(text), within bounds: nested deeper than k_max_json_depth, or a
// number beyond a double's range, throws JsonLimitError. Text that is not JSON
// throws nlohmann's parse_error, as parse() does. A stop request ends a long
// read with exits::Interrupted.
ordered_json json_loads(std::string_view text);

// What a failed json_loads found wrong and where, in the parser's words
// ("parse error at line 1, column 2: syntax error ..."), without the JSON
// library's own tag; any other error's text as it is.
std::string json_error_text(const std::exception& error);

// json.dumps(value): one line, ", " between items and ": " after keys, keys in
// the value's own order, every character outside printable ASCII written as a
// \u escape (surrogate pairs beyond U+FFFF), floats in their repr form and
// non-finite ones as NaN / Infinity / -Infinity.
std::string json_dumps(const ordered_json& value);

// json.dumps(value, indent=indent): the same, with each member and item on a
// line of its own, `indent` spaces deeper per level; "," ends a line, empty
// lists and mappings stay "[]" and "{}".
std::string json_dumps(const ordered_json& value, int indent);

// str(value) in Python of the value json.loads gives: a text as it is, anything
// else as its repr ("None", "True", "2.5", "['a', 1]", "{'k': None}").
std::string json_str(const ordered_json& value);

// float(value): numbers and booleans, or a text that reads as a number
// (`parse_float`). Anything else throws std::invalid_argument with Python's message.
double to_float(const ordered_json& value);

// int(value): whole numbers and booleans, a float cut toward zero, or a text
// that reads as a whole decimal number. Anything else throws
// std::invalid_argument; a value beyond 64 bits or an infinity throws std::out_of_range.
std::int64_t to_int(const ordered_json& value);

// bool(value) in Python: false for null, false, zero, and an empty text, list or object.
bool truthy(const ordered_json& value);

}  // namespace pytext
