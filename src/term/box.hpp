#pragma once

// The line-drawing characters of table and panel frames.

#include <string_view>

namespace term {

struct Box {
    // A horizontal line: its left end, the fill, the crossing under a column divider, its right end.
    // An empty fill means the frame has no such line.
    struct Rule {
        std::string_view left, fill, cross, right;
        bool shown() const { return !fill.empty(); }
    };
    // The vertical edges of a line of content.
    struct Edges {
        std::string_view left, divider, right;
    };

    Rule top;
    Edges head;      // the header row
    Rule head_rule;  // under the header row
    Edges row;       // every other row
    Rule bottom;
};

inline constexpr Box k_box_square{
    {"┌", "─", "┬", "┐"}, {"│", "│", "│"}, {"├", "─", "┼", "┤"}, {"│", "│", "│"}, {"└", "─", "┴", "┘"}};

inline constexpr Box k_box_rounded{
    {"╭", "─", "┬", "╮"}, {"│", "│", "│"}, {"├", "─", "┼", "┤"}, {"│", "│", "│"}, {"╰", "─", "┴", "╯"}};

// Heavy lines around the header, light ones below: the default table frame.
inline constexpr Box k_box_heavy_head{
    {"┏", "━", "┳", "┓"}, {"┃", "┃", "┃"}, {"┡", "━", "╇", "┩"}, {"│", "│", "│"}, {"└", "─", "┴", "┘"}};

// One rule under the header and nothing else: no outer frame, no column rules.
inline constexpr Box k_box_header_rule{{}, {}, {"", "─", "", ""}, {}, {}};

}  // namespace term
