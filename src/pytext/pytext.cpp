/*
 * Formats and reads numbers and strings the way Python's str(), repr(), format specs, float(),
 * int() and round() do. float_str rebuilds Python's repr form from the shortest round-trip digits
 * that std::to_chars gives. The fixed, general, grouped and percent formatters go through
 * printf_format and spell non-finite values nan, inf and -inf. parse_float and int_text share
 * take_digits to accept Python's underscore digit groups and pass plain digits on to the C
 * conversions, and repr picks its quote character as Python does.
 */
#include "pytext/pytext.hpp"

#include <locale.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "pytext/str.hpp"

namespace pytext {
namespace {

// Python's spelling of non-finite values; NaN carries no sign in this form.
std::string non_finite(double x) {
    if (std::isnan(x)) return "nan";
    return x < 0 ? "-inf" : "inf";
}

// Formats into a 512-byte stack buffer first. When snprintf reports a longer result, as fixed can
// with a huge value or many decimals, it formats again into a string of n + 1 bytes and drops the
// terminator.
std::string printf_format(const char* format, int precision, double x) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, precision, x);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), format, precision, x);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// Python's exponent form is always signed and at least two digits long, so 5 gives +05, -12 gives
// -12 and 308 gives +308.
std::string exponent_text(int exponent) {
    std::string out = exponent < 0 ? "-" : "+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

// Digits with single "_" between them, as Python's number literals allow,
// appended to `out` without the underscores. Returns how many digits were read;
// -1 when an underscore stands anywhere but between two digits.
int take_digits(std::string_view text, std::size_t& pos, std::string& out) {
    // digit is bounds-checked, so the look-ahead after an underscore at the end of the text is
    // false. "1_000" appends 1000 and returns 4; "1__0", "_1" and "1_" return -1; text that starts
    // with no digit returns 0 and leaves pos where it was.
    const auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    int count = 0;
    while (pos < text.size()) {
        if (digit(pos)) {
            out += text[pos++];
            ++count;
        } else if (text[pos] == '_') {
            if (count == 0 || !digit(pos + 1)) return -1;
            ++pos;
        } else {
            break;
        }
    }
    return count;
}

// Only the text side is folded to lowercase, so lower must already be lowercase.
bool equals_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_lower(text[i]) != lower[i]) return false;
    return true;
}

// strtod in the "C" locale whatever the process's locale says.
double c_strtod(const std::string& text) {
    // Created once per process. The numeric "C" locale keeps '.' as the decimal point, so a
    // process locale that uses a comma cannot cut the number short.
    static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

std::string float_str(double x) {
    if (!std::isfinite(x)) return non_finite(x);
    if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
    char buffer[64];
    // With no precision given, to_chars writes the shortest digits that read back as the same
    // double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);
    // sci is "[-]d[.ddd]e±xx": pull out the digits and the decimal exponent.
    const bool negative = sci[0] == '-';
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    const int exponent = std::atoi(sci.c_str() + e + 1);
    // For 1234.5, sci is 1.2345e+03, which gives digits 12345, exponent 3 and point 4.
    const int point = exponent + 1;  // digits are 0.d1d2... x 10^point

    std::string out = negative ? "-" : "";
    const auto split = static_cast<std::size_t>(std::max(point, 0));
    // Exponent form is used once the point would fall after the 16th digit or more than three
    // places before the first: 1e16 writes 1e+16 and 0.00001 writes 1e-05, while 1e15 and 0.0001
    // are written out in full.
    if (point > 16 || point < -3) {
        out.append(digits, 0, 1);
        if (digits.size() > 1) out.append(".").append(digits, 1);
        out.append("e").append(exponent_text(exponent));
    } else if (point <= 0) {
        // 0.0001 has point -3, so three zeros go between "0." and the digit.
        out.append("0.").append(split - static_cast<std::size_t>(point), '0').append(digits);
    } else if (split >= digits.size()) {
        // Whole numbers are padded with zeros up to the point and keep a trailing .0, so 1e15
        // gives 1000000000000000.0.
        out.append(digits).append(split - digits.size(), '0').append(".0");
    } else {
        // 1234.5 splits its digits after the fourth one.
        out.append(digits, 0, split).append(".").append(digits, split);
    }
    return out;
}

std::string bool_str(bool b) { return b ? "True" : "False"; }

std::string general(double x, int precision) {
    if (!std::isfinite(x)) return non_finite(x);
    // A precision of 0 is read as 1, as the g format does.
    return printf_format("%.*g", precision == 0 ? 1 : precision, x);
}

std::string fixed(double x, int decimals) {
    if (!std::isfinite(x)) return non_finite(x);
    return printf_format("%.*f", decimals, x);
}

// The result always carries a sign. fixed returns infinities as inf and -inf, so positive infinity
// becomes +inf, and -0.0 keeps the minus that printf writes.
std::string signed_fixed(double x, int decimals) {
    if (std::isnan(x)) return "+nan";
    const std::string text = fixed(x, decimals);
    return text[0] == '-' ? text : "+" + text;
}

std::string grouped(std::int64_t n) { return group_thousands(std::to_string(n)); }

// Commas go only into the leading run of digits, after an optional minus, so "-1234567.89" becomes
// "-1,234,567.89". left counts the digits still to come after each one.
std::string group_thousands(std::string_view number) {
    const std::size_t start = (!number.empty() && number[0] == '-') ? 1 : 0;
    std::size_t end = number.find_first_not_of("0123456789", start);
    if (end == std::string_view::npos) end = number.size();
    std::string out(number.substr(0, start));
    for (std::size_t i = start; i < end; ++i) {
        out += number[i];
        const std::size_t left = end - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    out += number.substr(end);
    return out;
}

std::string grouped_fixed(double x, int decimals) {
    if (!std::isfinite(x)) return non_finite(x);
    return group_thousands(fixed(x, decimals));
}

// The value is scaled by 100 before formatting, so 0.125 with one decimal gives 12.5%.
std::string percent(double x, int decimals) {
    if (!std::isfinite(x)) return non_finite(x * 100) + "%";
    return fixed(x * 100, decimals) + "%";
}

double round_half_even(double x, int ndigits) {
    if (!std::isfinite(x)) return x;
    if (ndigits >= 0) {
        // printf rounds the exact binary value, ties to even, as Python's round does.
        if (ndigits > 340) return x;
        // Printing and reading back rounds the exact stored value: 2.675 to 2 places gives 2.67,
        // because the stored double lies just below 2.675.
        return std::strtod(fixed(x, ndigits).c_str(), nullptr);
    }
    // For negative ndigits the value is scaled down, rounded with nearbyint (ties to even in the
    // default rounding mode) and scaled back: 250 with ndigits -2 becomes 2.5, then 2, then 200.
    // When 10^-ndigits overflows, the result is a zero with x's sign.
    const double scale = std::pow(10.0, -ndigits);
    if (!std::isfinite(scale)) return std::copysign(0.0, x);
    return std::nearbyint(x / scale) * scale;
}

std::int64_t round_to_int(double x) {
    // nearbyint breaks ties to even in the default rounding mode, so 2.5 gives 2 and 3.5 gives 4;
    // the bounds are ±2^63, as in to_int.
    if (!std::isfinite(x)) throw std::domain_error("cannot round " + non_finite(x) + " to a whole number");
    const double r = std::nearbyint(x);
    if (r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
        throw std::out_of_range("number too large to round to a whole number");
    return static_cast<std::int64_t>(r);
}

// Accepts Python's float() text: an optional sign followed by inf, infinity or nan in any case, or
// by digits with an optional fraction and exponent, with underscores only between digits. Only the
// sign and the characters take_digits keeps reach clean, so "1_000.5" is converted as 1000.5, and
// "0x10" is refused because the x is left over.
std::optional<double> parse_float(std::string_view text) {
    text = strip(text);
    std::string clean;
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) clean += text[pos++];
    const std::string_view word = text.substr(pos);
    if (equals_lower(word, "inf") || equals_lower(word, "infinity"))
        return clean == "-" ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equals_lower(word, "nan"))
        return clean == "-" ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();

    int digits = take_digits(text, pos, clean);
    if (digits < 0) return std::nullopt;
    if (pos < text.size() && text[pos] == '.') {
        clean += text[pos++];
        const int fraction = take_digits(text, pos, clean);
        if (fraction < 0) return std::nullopt;
        digits += fraction;
    }
    // There must be at least one digit on either side of the point, so "1." and ".5" pass and "."
    // does not.
    if (digits == 0) return std::nullopt;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        clean += text[pos++];
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) clean += text[pos++];
        // An exponent marker needs at least one digit after it, so "1e" and "1e+" are refused.
        if (take_digits(text, pos, clean) <= 0) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    return c_strtod(clean);
}

// Returns the canonical decimal text of a Python int literal with leading zeros removed: "-007"
// gives "-7", "+0_42" gives "42", and "-000" gives "0" with no minus.
std::optional<std::string> int_text(std::string_view text) {
    text = strip(text);
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    std::string digits;
    if (take_digits(text, pos, digits) <= 0 || pos != text.size()) return std::nullopt;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    return (negative ? "-" : "") + digits.substr(first);
}

// Quotes with ' unless the text holds ' and no ", as Python does: it's becomes "it's", while text
// containing both quotes keeps ' and escapes it. Other control bytes and DEL become \x escapes,
// and bytes from 0x80 up are copied unchanged.
std::string repr(std::string_view s) {
    const bool has_single = s.find('\'') != std::string_view::npos;
    const bool has_double = s.find('"') != std::string_view::npos;
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, quote);
    for (char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == quote || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", b);
            out += buffer;
        } else {
            out += ch;
        }
    }
    out += quote;
    return out;
}

}  // namespace pytext
