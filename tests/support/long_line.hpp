#pragma once

// A child that prints a line of megabytes before it ends, and what a screen
// may show of it.

#include <cstddef>
#include <string>

namespace tarvo_test {

// A shell script that prints "line1", 3 x 2^`doublings` bytes of "x" (3 MiB
// by default) that end in " Traceback: the end", then "last line": with the
// shell's built-ins only, so that it runs in an image that holds nothing but
// a shell.
std::string long_line_output(int doublings = 20);

// All a screen may show of it, with what is said around it.
inline constexpr std::size_t k_long_line_screen_most = 64 * 1024;

// Expects `screen` (standard output and error of a command that showed that
// output) to hold no more than k_long_line_screen_most bytes and to show the
// line's end, marked as cut, and the last line. `command` names the case.
void expect_long_line_shown_bounded(const std::string& screen, const std::string& command);

}  // namespace tarvo_test
