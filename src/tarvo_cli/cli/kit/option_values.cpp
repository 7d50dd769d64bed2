/*
 * Converts option text to numbers and uuids. For unusable text it throws exits::UsageError tagged
 * with the option name, worded like a framework parse error.
 */
#include "tarvo_cli/cli/kit/option_values.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

#include "exits/exits.hpp"
#include "pytext/pytext.hpp"
#include "pytext/str.hpp"

namespace tarvo_cli::cli {

std::optional<long long> parse_whole(std::string_view text) {
    const std::optional<std::string> digits = pytext::int_text(text);
    if (!digits) return std::nullopt;
    long long value = 0;
    // The normalized digits must parse in full; a value beyond long long makes from_chars report
    // an error, so the result is absent rather than wrapped.
    const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    if (error != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
    return value;
}

long long whole_number(const std::string& text, const char* option) {
    if (const std::optional<long long> value = parse_whole(text)) return *value;
    throw exits::UsageError{"'" + text + "' is not a valid integer.", option};
}

long long bounded(const std::string& text, const char* option, long long minimum, std::optional<long long> maximum) {
    const long long value = whole_number(text, option);
    // The minimum is always checked, the maximum only when present: bounded("0", opt, 1) throws "0
    // is not in the range x>=1.", and bounded("11", opt, 1, 10) throws "11 is not in the range
    // 1<=x<=10."
    if (value < minimum || (maximum && value > *maximum)) {
        const std::string range =
            maximum ? std::to_string(minimum) + "<=x<=" + std::to_string(*maximum) : "x>=" + std::to_string(minimum);
        throw exits::UsageError{text + " is not in the range " + range + ".", option};
    }
    return value;
}

double finite_number(const std::string& text, const char* option) {
    const std::optional<double> value = pytext::parse_float(text);
    if (!value) throw exits::UsageError{"'" + text + "' is not a valid float.", option};
    // Text that parses to infinity or NaN gets its own message, separate from text that is not a
    // number at all.
    if (!std::isfinite(*value)) throw exits::UsageError{"'" + text + "' is not a finite number.", option};
    return *value;
}

std::optional<std::string> canonical_uuid(std::string_view text) {
    // "urn:" is stripped before "uuid:", so "urn:uuid:..." loses both prefixes, while
    // "uuid:urn:..." keeps "urn:" and then fails the hex check.
    for (std::string_view prefix : {"urn:", "uuid:"})
        if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    while (!text.empty() && (text.front() == '{')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '}')) text.remove_suffix(1);
    // Any number of braces have already been removed from both ends; here hyphens are dropped
    // wherever they sit, and each digit is lowercased.
    std::string hex;
    for (const char c : text) {
        if (c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        hex += pytext::ascii_lower(c);
    }
    // Exactly 32 hex digits are required and are regrouped 8-4-4-4-12, so
    // "{ABCDEF01234567890123456789ABCDEF}" becomes "abcdef01-2345-6789-0123-456789abcdef".
    if (hex.size() != 32) return std::nullopt;
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

}  // namespace tarvo_cli::cli
