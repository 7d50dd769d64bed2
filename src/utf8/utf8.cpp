/*
 * Decodes and encodes UTF-8 one code point at a time, and measures text in terminal cells. next()
 * is the one decoder: decode(), is_valid(), sanitize() and glyphs() all step through text with it,
 * so they agree on where a broken sequence ends and decoding resumes. Widths come from
 * code_point_width(), which searches two sorted range tables. glyphs() merges combining and joined
 * code points into glyphs, and display_width() sums their widths.
 */
#include "utf8/utf8.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace utf8 {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Needs ranges sorted by first and not overlapping: upper_bound finds the first range starting
// after c, and c is inside only if the range before it reaches c.
bool in(const Range* begin, const Range* end, char32_t c) {
    const Range* it = std::upper_bound(begin, end, c, [](char32_t v, const Range& r) { return v < r.first; });
    return it != begin && c <= (it - 1)->last;
}

// Combining marks and other code points that take no cell of their own.
constexpr std::array<Range, 38> k_zero_width{{
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},   {0x05C4, 0x05C5},
    {0x05C7, 0x05C7},   {0x0610, 0x061A},   {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC},   {0x06DF, 0x06E4},
    {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x0900, 0x0902}, {0x093A, 0x093A}, {0x093C, 0x093C},   {0x0941, 0x0948},
    {0x094D, 0x094D},   {0x0951, 0x0957},   {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},   {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF},   {0x302A, 0x302D},
    {0x3099, 0x309A},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1F3FB, 0x1F3FF}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
}};

// East Asian wide and full-width characters and emoji shown in two cells.
constexpr std::array<Range, 47> k_wide{{
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1FAFF}, {0x20000, 0x3FFFD},
}};

}  // namespace

// Reads one code point at pos and moves pos past it; pos must be below text.size(). Every
// malformed input yields k_replacement while pos still advances, so callers' loops end.
char32_t next(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    int extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        // min is the smallest value this length may encode, so overlong forms such as C0 80 for
        // zero are refused at the end.
        extra = 1, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, min = 0x10000;
    } else {
        ++pos;
        return k_replacement;
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < extra; ++k, ++i) {
        // On a missing or truncated continuation, pos stops at the offending byte so it is decoded
        // afresh: C3 41 gives a replacement, then 'A'.
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) {
            pos = i;  // resynchronise on the byte that broke the sequence
            return k_replacement;
        }
        c = (c << 6) | (byte(i) & 0x3F);
    }
    pos = i;
    // Overlong forms, values past U+10FFFF and surrogates consume their whole sequence but still
    // decode to k_replacement.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return k_replacement;
    return c;
}

// Picks one to four bytes by the range of c: 0xE9 gives C3 A9, as 0xE9 >> 6 is 3 and 0xE9 & 0x3F
// is 0x29.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) out += next(text, pos);
    return out;
}

bool is_valid(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = next(text, pos);
        // A genuine U+FFFD is three bytes long; anything else decoding to it was broken.
        if (c == k_replacement && pos - start != 3) return false;
        // A three-byte surrogate such as ED A0 80 also decodes to k_replacement, so its bytes must
        // match the real encoding.
        if (c == k_replacement && text.substr(start, 3) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

// Valid text is copied unchanged; otherwise each broken piece that next() reports becomes one
// encoded U+FFFD.
std::string sanitize(std::string_view text) {
    if (is_valid(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) append(out, next(text, pos));
    return out;
}

int code_point_width(char32_t c) {
    if (c == 0) return 0;
    // C0 controls, DEL and C1 controls take no cell. Zero-width ranges are tried before wide ones,
    // so a skin-tone modifier such as U+1F3FB counts 0 cells although it lies inside the wide
    // emoji block.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    if (in(k_zero_width.begin(), k_zero_width.end(), c)) return 0;
    if (in(k_wide.begin(), k_wide.end(), c)) return 2;
    return 1;
}

std::vector<Glyph> glyphs(std::string_view text) {
    std::vector<Glyph> out;
    bool joining = false;  // the previous code point was a zero-width joiner
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = next(text, pos);
        const int width = code_point_width(c);
        // A zero-width code point other than a C0 control or DEL, or any code point right after a
        // joiner, extends the previous glyph; at the start of the text it opens a glyph of width 0
        // instead.
        const bool attaches = !out.empty() && (joining || (width == 0 && c >= 0x20 && c != 0x7F));
        if (attaches) {
            Glyph& g = out.back();
            // Stretches the glyph's view up to pos, which works because every glyph views text
            // itself.
            g.bytes = std::string_view(g.bytes.data(), pos - static_cast<std::size_t>(g.bytes.data() - text.data()));
            // An emoji presentation selector turns a narrow symbol (⚠) into a two-cell emoji.
            if (c == 0xFE0F && g.width == 1) g.width = 2;
        } else {
            out.push_back(Glyph{text.substr(start, pos - start), width});
        }
        joining = c == 0x200D;
    }
    return out;
}

int display_width(std::string_view text) {
    bool ascii = true;
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x7F || b < 0x20) {
            ascii = false;
            break;
        }
    }
    // Printable ASCII takes one cell per byte, so the glyph scan is skipped.
    if (ascii) return static_cast<int>(text.size());
    int width = 0;
    for (const Glyph& g : glyphs(text)) width += g.width;
    return width;
}

}  // namespace utf8
