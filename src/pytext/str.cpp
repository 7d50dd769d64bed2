/*
 * Applies Python's white-space and line-break rules to UTF-8 text, decoding one code point at a
 * time with utf8::next, and adds byte-level ASCII lowering and trimming. splitlines and the
 * white-space rstrip move a byte offset through the text and return views into it, so their
 * results live only as long as the caller's text. strip builds on rstrip: it trims the end first,
 * then the start.
 */
#include "pytext/str.hpp"

#include "utf8/utf8.hpp"

namespace pytext {
namespace {

// The breaks str.splitlines() knows; is_space also counts 0x1F, tab and the wide spaces, which do
// not break a line.
bool is_line_break(char32_t c) {
    switch (c) {
        case '\n':
        case '\r':
        case '\v':
        case '\f':
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool is_space(char32_t c) {
    // Tab through \r covers \t, \n, \v, \f and \r; 0x1C to 0x1F are the ASCII separators, which
    // Python counts as space.
    if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F)) return true;
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::vector<std::string_view> splitlines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // `at` keeps the first byte of the break, so the line ends before it whatever the break's
        // encoded length (U+2028 takes three bytes).
        const std::size_t at = pos;
        const char32_t c = utf8::next(text, pos);
        if (!is_line_break(c)) continue;
        lines.push_back(text.substr(start, at - start));
        // \r\n is one break: skipping its \n keeps it from closing an empty line, so "a\r\nb"
        // gives "a" and "b".
        if (c == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        start = pos;
    }
    // A break at the very end leaves `start` at the end, so no empty last line is added.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string_view rstrip(std::string_view text) {
    // `end` is the offset just past the last code point that is not space; an all-space text
    // leaves it at 0 and gives an empty view.
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = utf8::next(text, pos);
        if (!is_space(c)) end = pos;
    }
    return text.substr(0, end);
}

std::string join(std::string_view separator, const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string_view strip(std::string_view text) {
    // Trimming the end first leaves an all-space text empty, so the loop below has nothing left to
    // skip.
    text = rstrip(text);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        // utf8::next moves a copy of `pos`, so `pos` stays on the first code point that is not
        // space when the loop breaks.
        if (!is_space(utf8::next(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

bool is_blank(std::string_view text) { return rstrip(text).empty(); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string_view ascii_trim(std::string_view text) {
    constexpr std::string_view k_blank = " \t\n\v\f\r";
    // Only ASCII white space is removed, so the byte-wise overloads below do the work.
    return lstrip(rstrip(text, k_blank), k_blank);
}

// ASCII bytes never stand inside a UTF-8 sequence, so bytes can be compared.
std::string_view lstrip(std::string_view text, std::string_view chars) {
    const std::size_t first = text.find_first_not_of(chars);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view rstrip(std::string_view text, std::string_view chars) {
    const std::size_t last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace pytext
