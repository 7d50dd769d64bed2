#pragma once

// A line of a child's output as a screen shows it. A child may print a line
// of megabytes; a screen shows its end, where the message that ends it
// stands, and says that its start is not shown, as "[earlier output
// dropped]" says it of whole lines. What a report or a log keeps is the
// caller's, untouched by this.

#include <cstddef>
#include <string>
#include <string_view>

namespace process {

// The most of one line a screen shows (bytes).
inline constexpr std::size_t k_line_shown = 4096;

// Stands before the end of a line whose start is not shown.
inline constexpr std::string_view k_start_dropped = "[start of line dropped] ";

// `line` as a screen shows it: whole, unless it is longer than k_line_shown
// or its start was dropped before (`cut`); then k_start_dropped and at most
// its last k_line_shown bytes, from the start of a character.
std::string shown_line(std::string_view line, bool cut = false);

// `text` with each of its lines as shown_line shows it, ends of lines kept.
std::string shown_lines(std::string_view text);

}  // namespace process
