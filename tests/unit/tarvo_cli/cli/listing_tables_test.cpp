// The listings' tables, as the commands build them, laid out at every window width.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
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

int widest(const std::vector<std::string>& lines) {
    int width = 0;
    for (const std::string& line : lines) width = std::max(width, utf8::display_width(line));
    return width;
}

// The rows of a window `width` columns wide the lines take, as printed without the blanks that end them: a line
// of W cells takes ⌈W/width⌉.
int screen_lines(const std::vector<std::string>& lines, int width) {
    int rows = 0;
    for (const std::string& line : lines) {
        const int cells = utf8::display_width(line.substr(0, line.find_last_not_of(' ') + 1));
        rows += std::max(1, (cells + width - 1) / width);
    }
    return rows;
}

// The fewest rows of the window the table takes at its natural width, and inside the window, with its columns at
// any widths between their narrowest and their natural that fit it (none where no split fits). Every split is
// drawn.
struct Fewest {
    int natural = 0;
    int inside = std::numeric_limits<int>::max();
};

Fewest fewest_screen_lines(const term::Table& table, int width) {
    const std::vector<term::Table::Room> rooms = table.column_rooms();
    std::vector<int> widths;
    for (const term::Table::Room& room : rooms) widths.push_back(room.natural);
    const std::vector<std::string> natural = plain_lines(table.render_columns(widths));
    int frame = widest(natural);
    for (const int w : widths) frame -= w;

    Fewest fewest{.natural = screen_lines(natural, width)};
    std::vector<std::size_t> varying;  // the columns that may take more than one width
    int room = width - frame;
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        if (rooms[i].narrowest < rooms[i].natural)
            varying.push_back(i);
        else
            room -= rooms[i].natural;
    }
    if (varying.empty()) return fewest;
    // The one with the most widths goes last, as it takes what is left.
    std::stable_sort(varying.begin(), varying.end(), [&](std::size_t a, std::size_t b) {
        return rooms[a].natural - rooms[a].narrowest < rooms[b].natural - rooms[b].narrowest;
    });
    const std::function<void(std::size_t, int)> split = [&](std::size_t k, int left) {
        const term::Table::Room& here = rooms[varying[k]];
        int& w = widths[varying[k]];
        if (k + 1 == varying.size()) {
            // The last takes what is left: no narrower width of it takes fewer lines.
            w = std::min(here.natural, left);
            if (w >= here.narrowest)
                fewest.inside = std::min(fewest.inside, static_cast<int>(table.render_columns(widths).size()));
            return;
        }
        for (w = here.narrowest; w <= std::min(here.natural, left); ++w) split(k + 1, left - w);
    };
    split(0, room);
    return fewest;
}

// From 40 cells to 260: every id, time and number is whole on one line; the table is drawn inside the window, or
// at its natural width, one line a row, as piped output draws it: always where its natural width fits the
// window, and where the whole values do not fit beside the text columns at their narrowest.
TEST(Listings, KeepTheirValuesWholeInsideTheWindowOrAtTheirNaturalWidth) {
    for (const tarvo_test::Listing& listing : tarvo_test::listings()) {
        const term::Table table = listing.table();
        const std::vector<std::string> natural = plain_lines(table.render(term::k_natural_width));
        for (int width = 40; width <= 260; ++width) {
            const std::vector<std::string> lines = plain_lines(table.render(width));
            const std::string at = listing.name + " at " + std::to_string(width) + "\n" + joined(lines);
            for (const std::string& value : listing.whole) {
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.find(value) != std::string::npos; }))
                    << value << " is not whole on one line in " << at;
            }
            if (widest(lines) > width || width < listing.fits_from || widest(natural) <= width) {
                ASSERT_EQ(lines, natural) << at;
            }
        }
    }
}

// A listing is drawn inside the window wherever that takes no more than the allowance times the window's rows its
// natural width takes, wrapped by the terminal. So a wider window never makes it take more than the allowance
// times the rows of any narrower one (where it moves from its natural width into the window), and from 100 to 160
// cells, where the text columns have room to share, no more than the allowance times the fewest rows any layout
// takes (every fifth width: each tries every split).
TEST(Listings, TakeNoMoreThanTheAllowanceOverTheFewestScreenLinesOrAnyNarrowerWindow) {
    for (const tarvo_test::Listing& listing : tarvo_test::listings()) {
        const term::Table table = listing.table();
        int fewest_narrower = std::numeric_limits<int>::max();
        for (int width = 40; width <= 260; ++width) {
            const std::vector<std::string> lines = plain_lines(table.render(width));
            const std::string at = listing.name + " at " + std::to_string(width) + "\n" + joined(lines);
            const int rows = screen_lines(lines, width);
            EXPECT_LE(rows, term::k_narrowed_allowance * fewest_narrower) << at;
            fewest_narrower = std::min(fewest_narrower, rows);
            if (width >= 100 && width <= 160 && width % 5 == 0) {
                const Fewest fewest = fewest_screen_lines(table, width);
                EXPECT_LE(rows, term::k_narrowed_allowance * std::min(fewest.natural, fewest.inside)) << at;
                if (fewest.inside <= term::k_narrowed_allowance * fewest.natural) {
                    EXPECT_LE(widest(lines), width) << "not inside the window: " << at;
                }
            }
        }
    }
}

// Jobs that failed with a long status: at 80 cells the box takes a few more of the window's rows than the table
// at its natural width, whose every line the terminal would wrap; it is drawn inside the window.
TEST(Listings, AJobListWithLongFailuresIsDrawnInsideAWindowOfEighty) {
    const auto& all = tarvo_test::listings();
    const auto jobs = std::find_if(all.begin(), all.end(), [](const auto& l) { return l.name == "job-list-many"; });
    ASSERT_NE(jobs, all.end());
    const term::Table table = jobs->table();
    const std::vector<std::string> lines = plain_lines(table.render(80));
    const std::vector<std::string> natural = plain_lines(table.render(term::k_natural_width));
    EXPECT_LE(widest(lines), 80) << joined(lines);
    EXPECT_GT(screen_lines(lines, 80), screen_lines(natural, 80)) << joined(lines);
}

}  // namespace
