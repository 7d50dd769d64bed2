#include "pytext/pytext.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace pytext {
namespace {

std::string non_finite(double x) {
    if (std::isnan(x)) return "nan";
    return x < 0 ? "-inf" : "inf";
}

std::string printf_format(const char* format, int precision, double x) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, precision, x);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), format, precision, x);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

std::string exponent_text(int exponent) {
    std::string out = exponent < 0 ? "-" : "+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

// Inserts a comma every three digits of the integer part of a formatted number.
std::string group_integer_part(const std::string& number) {
    std::size_t start = (!number.empty() && number[0] == '-') ? 1 : 0;
    std::size_t end = number.find_first_not_of("0123456789", start);
    if (end == std::string::npos) end = number.size();
    std::string out = number.substr(0, start);
    for (std::size_t i = start; i < end; ++i) {
        out += number[i];
        const std::size_t left = end - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    out += number.substr(end);
    return out;
}

}  // namespace

std::string float_str(double x) {
    if (!std::isfinite(x)) return non_finite(x);
    if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);
    // sci is "[-]d[.ddd]e±xx": pull out the digits and the decimal exponent.
    const bool negative = sci[0] == '-';
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    const int exponent = std::atoi(sci.c_str() + e + 1);
    const int point = exponent + 1;  // digits are 0.d1d2... x 10^point

    std::string out = negative ? "-" : "";
    const auto split = static_cast<std::size_t>(std::max(point, 0));
    if (point > 16 || point < -3) {
        out.append(digits, 0, 1);
        if (digits.size() > 1) out.append(".").append(digits, 1);
        out.append("e").append(exponent_text(exponent));
    } else if (point <= 0) {
        out.append("0.").append(split - static_cast<std::size_t>(point), '0').append(digits);
    } else if (split >= digits.size()) {
        out.append(digits).append(split - digits.size(), '0').append(".0");
    } else {
        out.append(digits, 0, split).append(".").append(digits, split);
    }
    return out;
}

std::string bool_str(bool b) { return b ? "True" : "False"; }

std::string general(double x, int precision) {
    if (!std::isfinite(x)) return non_finite(x);
    return printf_format("%.*g", precision == 0 ? 1 : precision, x);
}

std::string fixed(double x, int decimals) {
    if (!std::isfinite(x)) return non_finite(x);
    return printf_format("%.*f", decimals, x);
}

std::string grouped(std::int64_t n) { return group_integer_part(std::to_string(n)); }

std::string grouped_fixed(double x, int decimals) {
    if (!std::isfinite(x)) return non_finite(x);
    return group_integer_part(fixed(x, decimals));
}

std::string percent(double x, int decimals) {
    if (!std::isfinite(x)) return non_finite(x * 100) + "%";
    return fixed(x * 100, decimals) + "%";
}

double round_half_even(double x, int ndigits) {
    if (!std::isfinite(x)) return x;
    if (ndigits >= 0) {
        // printf rounds the exact binary value, ties to even, as Python's round does.
        if (ndigits > 340) return x;
        return std::strtod(fixed(x, ndigits).c_str(), nullptr);
    }
    const double scale = std::pow(10.0, -ndigits);
    if (!std::isfinite(scale)) return std::copysign(0.0, x);
    return std::nearbyint(x / scale) * scale;
}

std::int64_t round_to_int(double x) {
    if (!std::isfinite(x)) throw std::domain_error("cannot round " + non_finite(x) + " to a whole number");
    const double r = std::nearbyint(x);
    if (r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
        throw std::out_of_range("number too large to round to a whole number");
    return static_cast<std::int64_t>(r);
}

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
