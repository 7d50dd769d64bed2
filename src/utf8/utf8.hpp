#pragma once

// UTF-8 text as a terminal shows it: code points, display cells and glyphs.
// Invalid bytes never throw; they decode as U+FFFD.

#include <string>
#include <string_view>
#include <vector>

namespace utf8 {

inline constexpr char32_t k_replacement = 0xFFFD;

// Decodes one code point starting at `pos` and advances `pos` past it.
char32_t next(std::string_view text, std::size_t& pos);

void append(std::string& out, char32_t code_point);

std::u32string decode(std::string_view text);

bool is_valid(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD.
std::string sanitize(std::string_view text);

// Terminal cells of one code point: 0 (combining, zero-width), 1 or 2 (wide, emoji).
int code_point_width(char32_t c);

// One user-perceived character: a base code point with what joins it
// (combining marks, variation selectors, zero-width joiner sequences).
struct Glyph {
    std::string_view bytes;
    int width = 0;
};

std::vector<Glyph> glyphs(std::string_view text);

// Terminal cells the text takes on one line (control characters count 0).
int display_width(std::string_view text);

}  // namespace utf8
