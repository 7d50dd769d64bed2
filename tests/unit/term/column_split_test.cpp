/*
 * Checks split_room against an exhaustive search over randomly built columns. Each ColumnChoices
 * lists the widths a column can take, with the lines each row needs and the Breaks counts at each
 * width. split_room must give every column a width between its narrowest and its natural width,
 * and hand out all the room up to the columns' natural total. Its split must also score as well as
 * the best split of all. Scores are compared as tuples: total lines first, then broken words,
 * header words and words outside fold columns.
 */
#include "term/column_split.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using term::Breaks;
using term::ColumnChoices;

using Score = std::tuple<long, long, long, long>;  // lines, words, header words, words outside fold columns

// The choice in force at `width`: the widest no wider.
std::size_t choice_at(const ColumnChoices& column, int width) {
    // upper_bound finds the first width above `width`, so the one before it is the widest that
    // fits. For widths {3, 5, 9} and width 7 this gives index 1. The width must be at least the
    // first entry.
    return static_cast<std::size_t>(std::upper_bound(column.widths.begin(), column.widths.end(), width) -
                                    column.widths.begin() - 1);
}

Score score_of(const std::vector<ColumnChoices>& columns, const std::vector<std::size_t>& picked) {
    // All columns have the same rows. Each row is as tall as its tallest cell across the columns,
    // so the line total is the sum of the per-row maxima.
    std::vector<long> tallest(columns.front().lines.front().size(), 0);
    Score score{};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& lines = columns[i].lines[picked[i]];
        for (std::size_t r = 0; r < tallest.size(); ++r) tallest[r] = std::max<long>(tallest[r], lines[r]);
        const Breaks& b = columns[i].breaks[picked[i]];
        std::get<1>(score) += b.words;
        std::get<2>(score) += b.header;
        std::get<3>(score) += b.unfolded;
    }
    std::get<0>(score) = std::accumulate(tallest.begin(), tallest.end(), 0L);
    return score;
}

// Every split, one after another.
Score fewest(const std::vector<ColumnChoices>& columns, int room, std::vector<std::size_t>& picked, std::size_t i) {
    if (i == columns.size()) return score_of(columns, picked);
    // Starts above any reachable line total (here at most 6 rows of 12 lines each), so the first
    // complete split always replaces it.
    Score best{1L << 40, 0, 0, 0};
    // Widths ascend, so the loop stops at the first choice that no longer fits in the room left.
    for (std::size_t c = 0; c < columns[i].widths.size() && columns[i].widths[c] <= room; ++c) {
        picked[i] = c;
        // Tuples compare element by element, so fewer lines win first and fewer broken words break
        // ties.
        best = std::min(best, fewest(columns, room - columns[i].widths[c], picked, i + 1));
    }
    return best;
}

// A column whose rows take fewer lines, and which breaks fewer words, the wider it is.
ColumnChoices random_column(std::mt19937& random, std::size_t rows) {
    ColumnChoices column;
    // Each column offers between 1 and 7 widths.
    const int count = std::uniform_int_distribution<int>(1, 7)(random);
    int width = std::uniform_int_distribution<int>(1, 6)(random);
    std::vector<std::uint16_t> lines(rows);
    for (auto& l : lines) l = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(1, 12)(random));
    Breaks breaks{std::uniform_int_distribution<int>(0, 6)(random), std::uniform_int_distribution<int>(0, 2)(random),
                  0};
    // Either every broken word counts as outside a fold column or none does.
    breaks.unfolded = random() % 2 == 0 ? breaks.words : 0;
    for (int c = 0; c < count; ++c) {
        column.widths.push_back(width);
        column.lines.push_back(lines);
        column.breaks.push_back(breaks);
        width += std::uniform_int_distribution<int>(1, 5)(random);
        // A wider choice keeps or lowers each row's lines, never below 1, and keeps or lowers the
        // break counts. That way widening never makes a column worse.
        for (auto& l : lines) l = static_cast<std::uint16_t>(std::max(1, l - static_cast<int>(random() % 3)));
        breaks.words = std::max(0, breaks.words - static_cast<int>(random() % 2));
        breaks.header = std::max(0, breaks.header - static_cast<int>(random() % 2));
        breaks.unfolded = std::min(breaks.unfolded, breaks.words);
    }
    // The natural width is the widest choice plus 0 to 3 columns.
    column.natural = column.widths.back() + static_cast<int>(random() % 4);
    return column;
}

// The split found is as good as the best of every split, and its widths add up to the room where the columns
// can use it.
TEST(SplitRoom, FindsTheSplitThatTakesTheFewestLinesThenBreaksTheFewestWords) {
    std::mt19937 random(20261213);
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t rows = std::uniform_int_distribution<std::size_t>(1, 6)(random);
        std::vector<ColumnChoices> columns(std::uniform_int_distribution<std::size_t>(1, 5)(random));
        for (ColumnChoices& column : columns) column = random_column(random, rows);
        int narrowest = 0;
        int natural = 0;
        for (const ColumnChoices& column : columns) {
            narrowest += column.widths.front();
            natural += column.natural;
        }
        // The room runs from every column at its narrowest up to their natural total, so at least
        // one split always fits.
        const int room = std::uniform_int_distribution<int>(narrowest, natural)(random);
        const std::string at = "trial " + std::to_string(trial) + ", room " + std::to_string(room);

        const term::RoomSplit split = term::split_room(columns, room);
        ASSERT_EQ(split.widths.size(), columns.size()) << at;
        std::vector<std::size_t> picked(columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_GE(split.widths[i], columns[i].widths.front()) << at;
            // No column gets more than its natural width, or its narrowest width if that is
            // larger.
            EXPECT_LE(split.widths[i], std::max(columns[i].natural, columns[i].widths.front())) << at;
            picked[i] = choice_at(columns[i], split.widths[i]);
        }
        // Room beyond the natural total stays unused; below it, every column of room is handed
        // out.
        EXPECT_EQ(std::accumulate(split.widths.begin(), split.widths.end(), 0), std::min(room, natural)) << at;
        std::vector<std::size_t> scratch(columns.size());
        // The two splits may pick different widths, but they must score the same, which proves
        // split_room found a best split.
        EXPECT_EQ(score_of(columns, picked), fewest(columns, room, scratch, 0)) << at;
        // The reported line count must match the score of the widths it returned.
        EXPECT_EQ(split.lines, std::get<0>(score_of(columns, picked))) << at;
    }
}

}  // namespace
