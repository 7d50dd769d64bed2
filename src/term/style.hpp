#pragma once

// A text style (colours and attributes) as written inside markup tags:
// "bold", "red", "bold green", "dim", "on blue".

#include <optional>
#include <string>
#include <string_view>

namespace term {

// Colour numbers of the eight basic colours; add 8 for the bright variant.
struct Colour {
    static constexpr int black = 0, red = 1, green = 2, yellow = 3, blue = 4, magenta = 5, cyan = 6, white = 7;
};

struct Style {
    // Colour numbers 0-15 (8-15 are the bright variants); -1 keeps the terminal's own.
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool strike = false;

    bool empty() const;
    // This style with `over` laid on top: colours of `over` win, attributes add up.
    Style combined(const Style& over) const;
    bool operator==(const Style&) const = default;
};

// Parses a style text; absent when any word is not a known style word.
std::optional<Style> parse_style(std::string_view text);

// The escape sequence that switches from the terminal's default to `style`.
// `color` false leaves colours out and keeps the attributes.
std::string sgr(const Style& style, bool color);

inline constexpr std::string_view k_sgr_reset = "\x1b[0m";

}  // namespace term
