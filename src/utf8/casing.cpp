/*
 * Answers alphanumeric tests and lowers UTF-8 text with the code point tables from
 * casing_tables.inc. Each table is searched by binary search, so it must be sorted by its first
 * field. lower() first decodes the whole text into code points, keeping the bytes each came from.
 * It then maps each one: broken bytes pass through, a capital sigma is chosen by its neighbours,
 * multi-code-point special mappings are found by linear search, and the rest use the one-to-one
 * table.
 */
#include "utf8/casing.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "utf8/utf8.hpp"

namespace utf8 {
namespace {

struct Span {
    char32_t first;
    char32_t last;
};

struct Mapping {
    char32_t from;
    char32_t to;
};

struct SpecialMapping {
    char32_t from;
    char32_t to[3];
};

#include "casing_tables.inc"

// upper_bound finds the first span starting after c, and c is inside only if the span before it
// reaches c: spans {10,20},{30,40} and c=25 give {30,40}, then check {10,20}, and 25 > 20 makes it
// false.
template <std::size_t N>
bool in(const Span (&spans)[N], char32_t c) {
    const auto it = std::upper_bound(std::begin(spans), std::end(spans), c,
                                     [](char32_t value, const Span& span) { return value < span.first; });
    return it != std::begin(spans) && c <= std::prev(it)->last;
}

constexpr char32_t k_capital_sigma = 0x03A3;
constexpr char32_t k_final_sigma = 0x03C2;

// A capital sigma ends a word when a cased letter comes before it and none
// after it, skipping case-ignorable characters on either side.
bool is_final_sigma(const std::vector<char32_t>& text, std::size_t at) {
    std::size_t before = at;
    while (before > 0 && in(k_case_ignorable, text[before - 1])) --before;
    if (before == 0 || !in(k_cased, text[before - 1])) return false;
    std::size_t after = at + 1;
    while (after < text.size() && in(k_case_ignorable, text[after])) ++after;
    return after == text.size() || !in(k_cased, text[after]);
}

}  // namespace

bool is_alnum(char32_t c) { return in(k_alnum, c); }

std::string lower(std::string_view text) {
    // Invalid bytes stay as they are: remember where each code point came from.
    std::vector<char32_t> points;
    std::vector<std::string_view> sources;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        points.push_back(next(text, pos));
        sources.push_back(text.substr(start, pos - start));
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        // A replacement from broken bytes copies those bytes, while a real U+FFFD, whose bytes are
        // EF BF BD, is lowered like any other code point.
        if (c == k_replacement && sources[i] != "\xEF\xBF\xBD") {
            out += sources[i];
        } else if (c == k_capital_sigma) {
            append(out, is_final_sigma(points, i) ? k_final_sigma : 0x03C3);
        } else if (const auto special = std::find_if(std::begin(k_special_lower), std::end(k_special_lower),
                                                     [c](const SpecialMapping& m) { return m.from == c; });
                   special != std::end(k_special_lower)) {
            // Unused slots of the three-code-point target hold zero and are skipped.
            for (const char32_t to : special->to)
                if (to != 0) append(out, to);
        } else {
            // An entry is used only when its key matches exactly, and an unmapped code point is
            // appended unchanged.
            const auto it = std::lower_bound(std::begin(k_lower), std::end(k_lower), c,
                                             [](const Mapping& m, char32_t value) { return m.from < value; });
            append(out, it != std::end(k_lower) && it->from == c ? it->to : c);
        }
    }
    return out;
}

}  // namespace utf8
