#pragma once

// The text forms users of the platform know from its other tools: numbers,
// booleans and null written exactly as Python writes them (`40.0`, `1e-05`,
// `True`, `None`, `{:.4g}`, `{:,}`), with Python's round-half-even rounding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pytext {

// str(x) / repr(x) of a float: shortest round-trip digits, "40.0", "1e-05", "inf", "nan".
std::string float_str(double x);

// str(b): "True" / "False".
std::string bool_str(bool b);

inline constexpr std::string_view k_none = "None";

// format(x, ".<precision>g"), e.g. general(0.000123456, 4) == "0.0001235".
std::string general(double x, int precision);

// format(x, ".<decimals>f"), e.g. fixed(2.675, 2) == "2.67".
std::string fixed(double x, int decimals);

// format(x, "+.<decimals>f"): the sign always written, e.g. signed_fixed(-0.4, 0) == "-0",
// signed_fixed(nan, 0) == "+nan".
std::string signed_fixed(double x, int decimals);

// format(n, ","), e.g. grouped(1234567) == "1,234,567".
std::string grouped(std::int64_t n);

// A "," every three digits of the whole part of a number's text: "-1234.5" gives "-1,234.5".
std::string group_thousands(std::string_view number);

// format(x, ",.<decimals>f"), e.g. grouped_fixed(1234.5, 2) == "1,234.50".
std::string grouped_fixed(double x, int decimals);

// format(x, ".<decimals>%"), e.g. percent(0.1234, 1) == "12.3%".
std::string percent(double x, int decimals);

// round(x, ndigits) of a float: the nearest value with that many decimals,
// halves going to the even neighbour of the exact binary value.
double round_half_even(double x, int ndigits);

// round(x) of a float: the nearest whole number, halves to even.
std::int64_t round_to_int(double x);

// float(text): surrounding white space allowed, "_" between digits, "inf",
// "infinity" and "nan" in any case; nothing when Python would raise ValueError.
std::optional<double> parse_float(std::string_view text);

// str(int(text)) in base 10: " -03 " gives "-3", "1_000" gives "1000", any
// number of digits; nothing when the text is no whole decimal number ("2.5").
std::optional<std::string> int_text(std::string_view text);

// repr(s) of a text: single quotes unless the text holds a single quote and
// no double quote; backslash escapes for quotes, backslash and control characters.
std::string repr(std::string_view s);

}  // namespace pytext
