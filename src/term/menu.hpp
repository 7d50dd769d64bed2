#pragma once

// Menus: one choice, several choices, and a choice per row of a grid.
//
// On a terminal they are driven by keys in raw mode (restored however the
// menu ends); Escape leaves without a choice, which is absent in the result
// and for the caller to judge, and Ctrl-C raises exits::Interrupted as it
// does everywhere else. Otherwise each question prints its
// options and reads one line, so a piped session reads like a transcript; the
// end of input raises exits::Abort.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "term/console.hpp"
#include "term/input.hpp"

namespace term {

struct MenuOptions {
    std::string title = {};     // markup above the options
    std::size_t cursor = 0;     // the option it starts on; Enter alone takes it
    KeyReader* keys = nullptr;  // keys from here instead of the terminal (tests script them)
};

// One option; options are plain text. On a terminal: arrows move, Enter chooses, and an option
// written "[c] text" is chosen by pressing c. A line: the option's text, its 1-based number or its
// shortcut. No options is an error (std::invalid_argument).
std::optional<std::size_t> select(const Console& console, const std::vector<std::string>& options,
                                  const MenuOptions& menu = {});

// Any number of options: Space ticks, Enter confirms. A line: texts or numbers separated by commas,
// empty for none. The positions chosen, in option order.
std::optional<std::vector<std::size_t>> select_multiple(const Console& console, const std::vector<std::string>& options,
                                                        const MenuOptions& menu = {});

struct GridOptions {
    std::string title = {};               // markup above the grid
    std::vector<std::size_t> start = {};  // each row's starting choice; the first when missing
    std::vector<bool> unique = {};        // by choice: held by one row at most
    KeyReader* keys = nullptr;
};

// A choice for every row. On a terminal: Up/Down pick a row, Left/Right cycle its choice, Enter
// confirms all; a row taking a unique choice takes it from the row that held it, which falls back
// to the first choice that is not unique. A line per row: a choice's text or number, empty keeps.
std::optional<std::vector<std::size_t>> select_grid(const Console& console, const std::vector<std::string>& rows,
                                                    const std::vector<std::string>& choices,
                                                    const GridOptions& grid = {});

}  // namespace term
