/*
 * Checks pytext's string helpers. splitlines and strip with no set follow Python's Unicode rules,
 * while ascii_trim, strip given a character set and ascii_lower touch only the ASCII bytes they
 * name.
 */
#include "pytext/str.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Besides \n and \r, lines also break at \v, \f, \x1c to \x1e and the UTF-8 line and paragraph
// separators. \r\n is one break, a final break adds no empty line, and an invalid byte stays in
// its line.
TEST(PytextSplitlines, MatchesPython) {
    using Lines = std::vector<std::string_view>;
    struct Case {
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}},
        {"a\vb\fc\x1c"
         "d\x1d"
         "e\x1e"
         "f",
         {"a", "b", "c", "d", "e", "f"}},
        {"a\u0085b\u2028c\u2029d", {"a", "b", "c", "d"}},
        {"a\x1f"
         "b\tc",
         {"a\x1f"
          "b\tc"}},
        {"bad \xff\nbyte", {"bad \xff", "byte"}},
    };
    for (const auto& c : cases) EXPECT_EQ(pytext::splitlines(c.text), c.lines) << c.text;
}

// With no set given, strip uses Python's white space, which includes the no-break and ideographic
// spaces and \x1c to \x1f.
TEST(PytextStrip, UnicodeWhiteSpace) {
    EXPECT_EQ(pytext::rstrip("  a b \t\n\r\v\f\x1c\x1f\u00a0\u2003\u3000"), "  a b");
    EXPECT_EQ(pytext::rstrip("a\u200b"), "a\u200b");  // zero-width space is no white space
    EXPECT_EQ(pytext::rstrip(""), "");
    EXPECT_EQ(pytext::strip("\u3000 a b\t\n"), "a b");
    EXPECT_EQ(pytext::strip(" \u00a0 "), "");
    EXPECT_EQ(pytext::strip("x"), "x");
    EXPECT_EQ(pytext::join(", ", {"east", "north"}), "east, north");
    EXPECT_EQ(pytext::join(", ", {}), "");
    EXPECT_TRUE(pytext::is_blank(" \n\u2028"));
    EXPECT_FALSE(pytext::is_blank(" x "));
}

// Only ASCII blanks are trimmed; the last row keeps its Unicode spaces.
TEST(PytextAscii, TrimDropsOnlyAsciiBlanksAround) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"  a b \t\r\n", "a b"},
        {"\v\fword\f\v", "word"},
        {"   ", ""},
        {"", ""},
        {"x", "x"},
        // Unicode white space is content here (pytext::strip is Python's rule).
        {"\u00a0a\u3000", "\u00a0a\u3000"},
    };
    for (const auto& c : cases) EXPECT_EQ(pytext::ascii_trim(c.text), c.trimmed) << c.text;
}

// Each call strips from one end only and only the characters in the set; an empty set leaves the
// text whole.
TEST(PytextAscii, StripGivenCharactersFromOneEnd) {
    struct Case {
        std::string_view text;
        std::string_view chars;
        std::string_view left;
        std::string_view right;
    };
    const Case cases[] = {
        {" \tName: value \r\n", " \t", "Name: value \r\n", " \tName: value \r\n"},
        {" \tName: value \r\n", " \t\r\n", "Name: value \r\n", " \tName: value"},
        {"\r\n \t", " \t\r\n", "", ""},
        {"", " ", "", ""},
        {"x", "", "x", "x"},
        // Only the given characters: other white space is content.
        {"\vword\f", " \t", "\vword\f", "\vword\f"},
        {"\u00a0a\u00a0", " ", "\u00a0a\u00a0", "\u00a0a\u00a0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pytext::lstrip(c.text, c.chars), c.left) << c.text;
        EXPECT_EQ(pytext::rstrip(c.text, c.chars), c.right) << c.text;
    }
}

// Only A to Z change, byte by byte, so letters in UTF-8 stay untouched.
TEST(PytextAscii, LowerChangesOnlyAsciiLetters) {
    EXPECT_EQ(pytext::ascii_lower("Bearer ABC-xyz_09@Z"), "bearer abc-xyz_09@z");
    // UTF-8 bytes stay as they are, whatever the locale would do to them.
    EXPECT_EQ(pytext::ascii_lower("\u00c9T\u00c9"), "\u00c9t\u00c9");
    EXPECT_EQ(pytext::ascii_lower(""), "");
    EXPECT_EQ(pytext::ascii_lower('Q'), 'q');
    EXPECT_EQ(pytext::ascii_lower('['), '[');
}

}  // namespace
