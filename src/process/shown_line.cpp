#include "process/shown_line.hpp"

#include <algorithm>

namespace process {
namespace {

// Bytes that follow the first of a UTF-8 character: at most three, 10xxxxxx.
constexpr std::size_t k_most_following_bytes = 3;

bool follows_in_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string shown_line(std::string_view line, bool cut) {
    if (!cut && line.size() <= k_line_shown) return std::string(line);
    std::size_t from = line.size() - std::min(line.size(), k_line_shown);
    // Bytes that are no UTF-8 are cut where they fall.
    for (std::size_t skipped = 0;
         skipped < k_most_following_bytes && from < line.size() && follows_in_a_character(line[from]); ++skipped)
        ++from;
    return std::string(k_start_dropped).append(line.substr(from));
}

std::string shown_lines(std::string_view text) {
    std::string shown;
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
        shown.append(shown_line(text.substr(0, end))).push_back('\n');
    return shown.append(shown_line(text));
}

}  // namespace process
