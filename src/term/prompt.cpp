/*
 * Asks typed questions in a loop. Each function builds its prompt once, reads a line with
 * ask_line, and trims and parses it, or parses the default's text when the line is empty. It then
 * returns the value, or calls refuse with a reason and asks again. std::from_chars takes neither a
 * leading '+' nor surrounding blanks, so drop_plus removes one '+' and the callers trim first.
 * Bounds apply to a default taken on Enter just as they do to a typed answer.
 */
#include "term/prompt.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exits/exits.hpp"
#include "pytext/str.hpp"
#include "term/input.hpp"
#include "term/live.hpp"

namespace term {
namespace {

// The default, when given, is escaped before it joins the question in brackets, and every prompt
// ends in ": ".
std::string with_default(std::string_view question, const std::optional<std::string>& answer) {
    std::string prompt(question);
    if (answer) prompt += " [[" + escape(*answer) + "]";
    return prompt + ": ";
}

std::string general(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Drops a leading "+", which from_chars does not take; a second sign is refused.
bool drop_plus(std::string_view& text) {
    // Only one '+' is dropped: "+5" becomes "5", while "+", "++5" and "+-5" are refused; text
    // without a '+' passes untouched.
    if (text.empty() || text.front() != '+') return true;
    text.remove_prefix(1);
    return !text.empty() && text.front() != '+' && text.front() != '-';
}

std::optional<long long> parse_int(std::string_view text) {
    if (!drop_plus(text)) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12x" is refused; a value beyond long long sets
    // result_out_of_range and is refused too.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_float(std::string_view text) {
    if (!drop_plus(text)) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // This is checked before the error. An out-of-range value such as "1e400" is still consumed to
    // its end, so it reaches the strtod line, which yields HUGE_VAL or a value at or near zero for
    // the caller's bounds and finite checks.
    if (end != text.data() + text.size()) return std::nullopt;
    // Out of range: the magnitude is what the user meant.
    if (error == std::errc::result_out_of_range) return std::strtod(std::string(text).c_str(), nullptr);
    if (error != std::errc()) return std::nullopt;
    return value;
}

}  // namespace

std::string ask_text(const Console& console, std::string_view question,
                     const std::optional<std::string>& default_answer) {
    const std::string prompt = with_default(question, default_answer);
    for (;;) {
        std::string answer = ask_line(console, prompt);
        // The answer is returned as typed, blanks included; an empty line with no default asks
        // again.
        if (!answer.empty()) return answer;
        if (default_answer) return *default_answer;
    }
}

long long ask_int(const Console& console, std::string_view label, long long default_answer, IntBounds bounds) {
    // The default is parsed back from its text on Enter, so it must meet the bounds like a typed
    // answer.
    return ask_int(console, label, std::string_view(std::to_string(default_answer)), bounds);
}

long long ask_int(const Console& console, std::string_view label, std::string_view default_text, IntBounds bounds) {
    const std::string prompt = with_default(label, std::string(default_text));
    for (;;) {
        const std::string line = ask_line(console, prompt);
        const std::optional<long long> value = parse_int(line.empty() ? default_text : pytext::ascii_trim(line));
        if (!value) {
            refuse(console, "Enter a whole number.");
        } else if (bounds.minimum && *value < *bounds.minimum) {
            refuse(console, std::string(label) + " must be at least " + std::to_string(*bounds.minimum) + ".");
        } else if (bounds.maximum && *value > *bounds.maximum) {
            refuse(console, std::string(label) + " must be at most " + std::to_string(*bounds.maximum) + ".");
        } else {
            return *value;
        }
    }
}

double ask_float(const Console& console, std::string_view label, double default_answer, FloatBounds bounds) {
    // Enter takes the shown text, so a default of 3.14159265 comes back as 3.14159.
    const std::string shown = general(default_answer);
    const std::string prompt = with_default(label, shown);
    for (;;) {
        const std::string line = ask_line(console, prompt);
        const std::optional<double> value =
            parse_float(line.empty() ? std::string_view(shown) : pytext::ascii_trim(line));
        if (!value) {
            refuse(console, "Enter a number.");
        } else if (bounds.above && !(*value > *bounds.above)) {
            refuse(console, std::string(label) + " must be greater than " + general(*bounds.above) + ".");
        } else if (bounds.maximum && *value > *bounds.maximum) {
            refuse(console, std::string(label) + " must be at most " + general(*bounds.maximum) + ".");
        } else if (!std::isfinite(*value)) {
            refuse(console, "Enter a finite number.");
        } else {
            return *value;
        }
    }
}

bool confirm(const Console& console, std::string_view question, bool default_answer) {
    // The capital letter marks the answer that Enter gives.
    const std::string prompt = std::string(question) + (default_answer ? " [[Y/n]: " : " [[y/N]: ");
    for (;;) {
        const std::string answer = pytext::ascii_lower(pytext::ascii_trim(ask_line(console, prompt)));
        if (answer.empty()) return default_answer;
        if (answer == "y" || answer == "yes") return true;
        if (answer == "n" || answer == "no") return false;
        refuse(console, "Answer y or n.");
    }
}

void confirm_or_abort(const Console& console, std::string_view question) {
    if (!confirm(console, question, false)) throw exits::Abort{};
}

}  // namespace term
