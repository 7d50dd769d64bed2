#include "term/column_split.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace term {
namespace {

struct Score {
    long lines = 0;
    long words = 0;
    long header = 0;
    long unfolded = 0;

    auto operator<=>(const Score&) const = default;
};

Score with(Score score, const Breaks& breaks) {
    score.words += breaks.words;
    score.header += breaks.header;
    score.unfolded += breaks.unfolded;
    return score;
}

// Past this many looks at a row's lines the search keeps the best split it has found: only a table with
// thousands of rows and several text columns that all give way comes near it.
constexpr long k_row_looks = 50'000'000;

// The choice of `column` widest within `width`, or -1 when even its narrowest is wider.
int widest_within(const ColumnChoices& column, int width) {
    const auto past = std::upper_bound(column.widths.begin(), column.widths.end(), width);
    return static_cast<int>(past - column.widths.begin()) - 1;
}

class Search {
public:
    Search(const std::vector<ColumnChoices>& columns, int room) : m_columns(columns), m_whole_room(room), m_room(room) {
        m_rows = columns.front().lines.front().size();
        m_fixed.assign(m_rows, 0);
        m_picked.assign(columns.size(), 0);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].widths.size() > 1) {
                m_order.push_back(i);
                continue;
            }
            // A column with one choice weighs the same in every split.
            m_room -= columns[i].widths.front();
            m_fixed_score = with(m_fixed_score, columns[i].breaks.front());
            for (std::size_t r = 0; r < m_rows; ++r) m_fixed[r] = std::max(m_fixed[r], columns[i].lines.front()[r]);
        }
        // Placed fewest choices first, so that the last, which takes what is left, is the one with most.
        std::stable_sort(m_order.begin(), m_order.end(), [&](std::size_t a, std::size_t b) {
            return columns[a].widths.size() < columns[b].widths.size();
        });
        m_best_picked = m_picked;
        m_narrowest_after.assign(m_order.size(), 0);
        for (std::size_t d = m_order.size(); d-- > 1;)
            m_narrowest_after[d - 1] = m_narrowest_after[d] + column(d).widths.front();
    }

    RoomSplit run() {
        if (!m_order.empty()) {
            start_level();
            if (m_order.size() == 1)
                m_best_picked[m_order.front()] = widest_within(column(0), m_room);
            else
                place(0, m_room, m_fixed, m_fixed_score);
        }
        RoomSplit split;
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            split.widths.push_back(m_columns[i].widths[static_cast<std::size_t>(m_best_picked[i])]);
        split.lines = evaluate(m_best_picked).lines;
        share_what_is_left(split.widths);
        return split;
    }

private:
    const ColumnChoices& column(std::size_t depth) const { return m_columns[m_order[depth]]; }

    const std::vector<std::uint16_t>& lines_of(std::size_t i, int choice) const {
        return m_columns[i].lines[static_cast<std::size_t>(choice)];
    }

    // The first split to beat: every column down to one level, as far as its narrowest allows, as a table that
    // gives way widest first would be.
    void start_level() {
        int level = 0;
        const auto at_level = [&](int t) {
            long sum = 0;
            for (std::size_t d = 0; d < m_order.size(); ++d) {
                const ColumnChoices& c = column(d);
                sum += std::max(c.widths.front(), std::min(c.natural, t));
            }
            return sum;
        };
        int widest = 0;
        for (std::size_t d = 0; d < m_order.size(); ++d) widest = std::max(widest, column(d).natural);
        while (level < widest && at_level(level + 1) <= m_room) ++level;
        for (std::size_t d = 0; d < m_order.size(); ++d) {
            const ColumnChoices& c = column(d);
            m_best_picked[m_order[d]] = widest_within(c, std::max(c.widths.front(), std::min(c.natural, level)));
        }
        m_best = evaluate(m_best_picked);
    }

    Score evaluate(const std::vector<int>& picked) const {
        std::vector<std::uint16_t> tallest = m_fixed;
        Score score = m_fixed_score;
        for (const std::size_t i : m_order) {
            const auto& lines = lines_of(i, picked[i]);
            for (std::size_t r = 0; r < m_rows; ++r) tallest[r] = std::max(tallest[r], lines[r]);
            score = with(score, m_columns[i].breaks[static_cast<std::size_t>(picked[i])]);
        }
        score.lines = std::accumulate(tallest.begin(), tallest.end(), 0L);
        return score;
    }

    // Tries each choice of the column at `depth`, widest first, with `room` left for it and those after it;
    // `tallest` holds each row's lines in the columns placed so far.
    void place(std::size_t depth, int room, const std::vector<std::uint16_t>& tallest, Score placed) {
        const ColumnChoices& here = column(depth);
        const std::size_t after = m_order.size() - depth - 1;
        std::vector<std::uint16_t> taller(m_rows);
        std::vector<int> reach(after);
        for (int c = widest_within(here, room - m_narrowest_after[depth]); c >= 0; --c) {
            if (m_row_looks > k_row_looks) return;
            const int left = room - here.widths[static_cast<std::size_t>(c)];
            Score bound = with(placed, here.breaks[static_cast<std::size_t>(c)]);
            const Score through_here = bound;
            // Each column still to place at the widest it could take: no split from here takes fewer lines.
            for (std::size_t k = 0; k < after; ++k) {
                const ColumnChoices& later = column(depth + 1 + k);
                reach[k] = widest_within(later, left - (m_narrowest_after[depth] - later.widths.front()));
                bound = with(bound, later.breaks[static_cast<std::size_t>(reach[k])]);
            }
            const auto& lines = here.lines[static_cast<std::size_t>(c)];
            long total = 0;
            for (std::size_t r = 0; r < m_rows; ++r) {
                std::uint16_t row = std::max(tallest[r], lines[r]);
                taller[r] = row;
                for (std::size_t k = 0; k < after; ++k)
                    row = std::max(row, column(depth + 1 + k).lines[static_cast<std::size_t>(reach[k])][r]);
                total += row;
            }
            m_row_looks += static_cast<long>(m_rows * (after + 1));
            bound.lines = total;
            if (bound >= m_best) continue;
            m_picked[m_order[depth]] = c;
            if (after == 1) {
                // The one column left takes what is left: the bound is the split itself.
                m_picked[m_order[depth + 1]] = reach.front();
                m_best = bound;
                m_best_picked = m_picked;
            } else {
                place(depth + 1, left, taller, through_here);
            }
        }
    }

    // Room no choice has a use for goes, a cell at a time, to the column furthest below its natural width.
    void share_what_is_left(std::vector<int>& widths) const {
        int left = m_whole_room - std::accumulate(widths.begin(), widths.end(), 0);
        while (left > 0) {
            int most = 0;
            std::size_t to = 0;
            for (std::size_t i = 0; i < widths.size(); ++i)
                if (m_columns[i].natural - widths[i] > most) {
                    most = m_columns[i].natural - widths[i];
                    to = i;
                }
            if (most == 0) return;
            ++widths[to];
            --left;
        }
    }

    const std::vector<ColumnChoices>& m_columns;
    int m_whole_room;
    int m_room;  // what the columns with more than one choice share
    std::size_t m_rows = 0;
    std::vector<std::size_t> m_order;  // the columns with more than one choice, in the order they are placed
    std::vector<int> m_narrowest_after;
    std::vector<std::uint16_t> m_fixed;  // each row's lines in the columns with one choice
    Score m_fixed_score;
    std::vector<int> m_picked;
    std::vector<int> m_best_picked;
    Score m_best;
    long m_row_looks = 0;
};

}  // namespace

RoomSplit split_room(const std::vector<ColumnChoices>& columns, int room) {
    if (columns.empty()) return {};
    return Search(columns, room).run();
}

}  // namespace term
