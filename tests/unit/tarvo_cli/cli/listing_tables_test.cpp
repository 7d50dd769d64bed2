// The listings' tables, as the commands build them, laid out at every window width.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drivers/listing_tables.hpp"
#include "utf8/utf8.hpp"

namespace {

std::vector<std::string> plain_lines(const std::vector<term::Text>& lines) {
    std::vector<std::string> plain;
    plain.reserve(lines.size());
    for (const term::Text& line : lines) plain.push_back(line.plain_text());
    return plain;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// From 20 cells to 220: every id, time and number is whole on one line; from the width that holds the whole
// values beside the text columns at their narrowest, the table is no wider than the window; narrower, it keeps
// its natural width, one line a row, as piped output draws it.
TEST(Listings, FitEveryWindowTheirWholeValuesFitAndKeepThemWhole) {
    for (const tarvo_test::Listing& listing : tarvo_test::listings()) {
        const term::Table table = listing.table();
        const std::vector<std::string> natural = plain_lines(table.render(term::k_natural_width));
        for (int width = 20; width <= 220; ++width) {
            const std::vector<std::string> lines = plain_lines(table.render(width));
            const std::string at = listing.name + " at " + std::to_string(width) + "\n" + joined(lines);
            for (const std::string& value : listing.whole) {
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.find(value) != std::string::npos; }))
                    << value << " is not whole on one line in " << at;
            }
            if (width >= listing.fits_from) {
                for (const std::string& line : lines) ASSERT_LE(utf8::display_width(line), width) << at;
            } else {
                ASSERT_EQ(lines, natural) << at;
            }
        }
    }
}

}  // namespace
