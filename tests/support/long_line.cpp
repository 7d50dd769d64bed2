/*
 * Builds the shell script that prints one line of megabytes, and checks what a captured screen
 * showed of it.
 */
#include "support/long_line.hpp"

#include <gtest/gtest.h>

namespace tarvo_test {

std::string long_line_output(int doublings) {
    // x starts as one byte and doubles `doublings` times, so with 20 it holds 2^20 bytes; printed
    // three times, that makes 3 MiB.
    return "x=x; i=0; while [ $i -lt " + std::to_string(doublings) +
           " ]; do x=$x$x; i=$((i+1)); done; "
           "printf 'line1\\n%s%s%s Traceback: the end\\nlast line\\n' \"$x\" \"$x\" \"$x\"";
}

void expect_long_line_shown_bounded(const std::string& screen, const std::string& command) {
    // A failure shows the screen's ends, not the megabytes between them.
    const std::size_t end = 400;
    // A screen of up to 800 bytes is shown whole; a longer one is shown as its first and last 400
    // bytes around a marker.
    const std::string ends =
        screen.size() <= 2 * end ? screen : screen.substr(0, end) + "\n[...]\n" + screen.substr(screen.size() - end);
    EXPECT_LE(screen.size(), k_long_line_screen_most) << command << " showed:\n" << ends;
    for (const std::string part : {"[start of line dropped] xxxx", "x Traceback: the end\n", "\nlast line\n"})
        EXPECT_TRUE(screen.find(part) != std::string::npos)
            << command << " does not show " << testing::PrintToString(part) << "; it showed:\n"
            << ends;
}

}  // namespace tarvo_test
