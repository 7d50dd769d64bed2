#include "process/shown_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using process::k_line_shown;
using process::k_start_dropped;

TEST(ShownLine, ALongOrCutLineIsItsEndAfterTheMarkFromTheStartOfACharacter) {
    const std::string at_limit(k_line_shown, 'x');
    // "é" is two bytes: a line one longer than the limit would start the end shown in its middle.
    const std::string e_acute = "\xC3\xA9";
    const std::string split_character = "ab" + e_acute + std::string(k_line_shown - 1, 'x');
    // "€" is three bytes, of which the last two would be left.
    const std::string euro = "\xE2\x82\xAC";
    const std::string split_euro = euro + std::string(k_line_shown - 2, 'y');
    struct Case {
        const char* name;
        std::string line;
        bool cut;
        std::string shown;
    };
    const Case cases[] = {
        {"a short line", "Traceback: the end", false, "Traceback: the end"},
        {"an empty line", "", false, ""},
        {"a line exactly at the limit", at_limit, false, at_limit},
        {"a line one past the limit", at_limit + "!", false, std::string(k_start_dropped) + at_limit.substr(1) + "!"},
        {"a much longer line", std::string(3 * k_line_shown, 'x') + " Traceback: the end", false,
         std::string(k_start_dropped) + std::string(k_line_shown - 19, 'x') + " Traceback: the end"},
        {"a short line whose start was dropped", "the end", true, std::string(k_start_dropped) + "the end"},
        {"a cut line starting inside a character", e_acute.substr(1) + "abc", true,
         std::string(k_start_dropped) + "abc"},
        {"a two-byte character across the cut point", split_character, false,
         std::string(k_start_dropped) + std::string(k_line_shown - 1, 'x')},
        {"a three-byte character across the cut point", split_euro, false,
         std::string(k_start_dropped) + std::string(k_line_shown - 2, 'y')},
        {"a character just after the cut point", "a" + e_acute + std::string(k_line_shown - 2, 'z'), false,
         std::string(k_start_dropped) + e_acute + std::string(k_line_shown - 2, 'z')},
    };
    for (const Case& c : cases) {
        const std::string shown = process::shown_line(c.line, c.cut);
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_LE(shown.size(), k_start_dropped.size() + k_line_shown) << c.name;
    }
}

TEST(ShownLines, EachLongLineOfATextIsShownAsItsEndAndTheRestStaysAsItIs) {
    const std::string long_line = std::string(2 * k_line_shown, 'x') + " Traceback: the end";
    const std::string shown_long = process::shown_line(long_line);
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"no long line", "its last output:\nline1\r\n\nlast line\n", "its last output:\nline1\r\n\nlast line\n"},
        {"a long line between others", "line1\n" + long_line + "\nlast line", "line1\n" + shown_long + "\nlast line"},
        {"a long line at the end", "line1\n" + long_line + "\n", "line1\n" + shown_long + "\n"},
        {"a long line alone", long_line, shown_long},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(process::shown_lines(c.text), c.shown) << c.name;
}

}  // namespace
