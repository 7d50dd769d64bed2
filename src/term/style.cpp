/*
 * Turns style words into a Style, lays one Style over another, and writes a Style as an SGR escape
 * sequence. parse_style reads words left to right, using colour_number for colour names and
 * apply_attribute for the rest.
 */
#include "term/style.hpp"

#include <array>
#include <utility>

namespace term {
namespace {

constexpr std::array<std::string_view, 8> k_colour_names{"black", "red",     "green", "yellow",
                                                         "blue",  "magenta", "cyan",  "white"};

// A "bright_" prefix adds 8: "bright_red" gives 9 and "red" gives 1; "bright_" alone leaves an
// empty word and no match.
std::optional<int> colour_number(std::string_view word) {
    int base = 0;
    if (word.starts_with("bright_")) {
        base = 8;
        word.remove_prefix(7);
    }
    for (std::size_t i = 0; i < k_colour_names.size(); ++i)
        if (k_colour_names[i] == word) return base + static_cast<int>(i);
    return std::nullopt;
}

bool apply_attribute(Style& style, std::string_view word) {
    // Each branch returns the true it assigns; a word that is none of these returns false.
    if (word == "bold" || word == "b") return style.bold = true;
    if (word == "dim" || word == "d") return style.dim = true;
    if (word == "italic" || word == "i") return style.italic = true;
    if (word == "underline" || word == "u") return style.underline = true;
    if (word == "blink") return style.blink = true;
    if (word == "reverse" || word == "r") return style.reverse = true;
    if (word == "strike" || word == "s") return style.strike = true;
    return false;
}

}  // namespace

bool Style::empty() const { return *this == Style{}; }

Style Style::combined(const Style& over) const {
    Style out = *this;
    if (over.foreground >= 0) out.foreground = over.foreground;
    if (over.background >= 0) out.background = over.background;
    out.bold |= over.bold;
    out.dim |= over.dim;
    out.italic |= over.italic;
    out.underline |= over.underline;
    out.blink |= over.blink;
    out.reverse |= over.reverse;
    out.strike |= over.strike;
    return out;
}

std::optional<Style> parse_style(std::string_view text) {
    Style style;
    bool any = false;
    bool background_next = false;
    std::size_t pos = 0;
    // Words are split on spaces and runs of spaces are skipped. A later colour replaces an earlier
    // one, so "red blue" gives blue.
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(pos, end - pos);
        pos = end;
        // After "on" the next word must be a colour: "on blue" sets the background, while "on
        // bold" and "on default" are refused.
        if (background_next) {
            const auto colour = colour_number(word);
            if (!colour) return std::nullopt;
            style.background = *colour;
            background_next = false;
        } else if (word == "on") {
            background_next = true;
        } else if (word == "default") {
            // keeps the terminal's own colour
        } else if (const auto colour = colour_number(word)) {
            style.foreground = *colour;
        } else if (!apply_attribute(style, word)) {
            return std::nullopt;
        }
        any = true;
    }
    // Empty text, text of blanks only, and a trailing "on" are all refused.
    if (!any || background_next) return std::nullopt;
    return style;
}

std::string sgr(const Style& style, bool color) {
    std::string codes;
    const auto add = [&](int code) {
        if (!codes.empty()) codes += ';';
        codes += std::to_string(code);
    };
    if (style.bold) add(1);
    if (style.dim) add(2);
    if (style.italic) add(3);
    if (style.underline) add(4);
    if (style.blink) add(5);
    if (style.reverse) add(7);
    if (style.strike) add(9);
    // Colours 0-7 map to 30-37 (40-47 behind) and bright 8-15 map to 90-97 (100-107), so bold
    // bright red gives ESC[1;91m.
    if (color && style.foreground >= 0) add(style.foreground < 8 ? 30 + style.foreground : 90 + style.foreground - 8);
    if (color && style.background >= 0) add(style.background < 8 ? 40 + style.background : 100 + style.background - 8);
    // With nothing to set, for instance colours alone with color false, the result is an empty
    // string rather than a bare ESC[m.
    if (codes.empty()) return {};
    return "\x1b[" + codes + "m";
}

}  // namespace term
