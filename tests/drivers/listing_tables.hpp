#pragma once

// The tables of the listings, built by the commands' own table functions and
// filled as the platform, the node and the engine answer: ids of 36
// characters, names and descriptions of 50 and more. With each, what must
// stay whole in it and how narrow a window it can be narrowed to.

#include <functional>
#include <string>
#include <vector>

#include "term/table.hpp"

namespace tarvo_test {

struct Listing {
    std::string name;                  // "sim-list-long"
    std::vector<std::string> headers;  // each column's header without its blanks
    std::vector<std::string> whole;    // ids, times, numbers: each on one line at any width
    // The narrowest window that holds its whole values beside its text columns at their narrowest: narrower, the
    // table keeps its natural width; from there on it is narrowed to the window unless that takes clearly more of
    // the window's rows.
    int fits_from;
    std::function<term::Table()> table;
};

const std::vector<Listing>& listings();

// The line a program that draws the listings one after another prints before each.
std::string listing_marker(const std::string& name);

}  // namespace tarvo_test
