#pragma once

// How a table narrowed to fit shares its room among its columns. Of every
// way to split the room, the one whose rows take the fewest lines; of those,
// the one that breaks the fewest words, then the fewest header words, then
// the fewest outside the columns that fold. A search that bounds what the
// columns still to be placed can save, not one that tries every split.

#include <compare>
#include <cstdint>
#include <vector>

namespace term {

// The words a column breaks (or cuts) at a width.
struct Breaks {
    int words = 0;     // of its cells
    int header = 0;    // of its header
    int unfolded = 0;  // of `words`, those in a column that does not fold

    bool operator==(const Breaks&) const = default;
};

// The widths one column may take: only those where a row takes fewer lines, or fewer words break, than at the
// width before, for between two of them nothing changes but blanks.
struct ColumnChoices {
    std::vector<int> widths;                        // ascending: the column's narrowest first
    std::vector<std::vector<std::uint16_t>> lines;  // lines[c][r]: the lines row r takes at widths[c]
    std::vector<Breaks> breaks;                     // at widths[c]
    int natural = 0;                                // the width at which it needs no more
};

struct RoomSplit {
    std::vector<int> widths;  // one a column, adding up to the room or to their natural widths
    long lines = 0;           // of all rows together
};

// Every column has at least one choice, and their narrowest add up to `room` at most.
RoomSplit split_room(const std::vector<ColumnChoices>& columns, int room);

}  // namespace term
