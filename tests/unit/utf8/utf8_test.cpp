/*
 * Checks the utf8 library against hand-picked strings: display_width counts terminal cells,
 * is_valid and sanitize handle malformed byte sequences, decode yields code points, and glyphs
 * groups code points that render as one cell run. Failing width and glyph cases are reported with
 * the offending text.
 */
#include "utf8/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Width, CountsTerminalCells) {
    struct Case {
        const char* text;
        int width;
    };
    // East Asian characters take two cells each, so 日本 is 4. The warning sign is 1 alone but 2
    // with a variation selector after it. "a\tb" is 2, so a tab counts as zero cells.
    const Case cases[] = {
        {"", 0},  {"abc", 3}, {"héllo", 5}, {"e\xCC\x81", 1},  // e + combining acute
        {"✓", 1}, {"✗", 1},   {"✅", 2},     {"❌", 2},         {"⚠️", 2},
        {"⚠", 1}, {"📄", 2},   {"日本", 4},  {"a\tb", 2},      {"👩‍💻", 2},  // zero-width joiner sequence
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::display_width(c.text), c.width) << c.text;
}

TEST(Utf8Decode, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_TRUE(utf8::is_valid("plain ✓"));
    EXPECT_FALSE(utf8::is_valid("\xff"));
    EXPECT_FALSE(utf8::is_valid("\xe2\x9c"));      // cut short
    EXPECT_FALSE(utf8::is_valid("\xc0\xaf"));      // overlong
    EXPECT_FALSE(utf8::is_valid("\xed\xa0\x80"));  // surrogate
    EXPECT_TRUE(utf8::is_valid("\xEF\xBF\xBD"));   // a real U+FFFD
    EXPECT_EQ(utf8::sanitize("a\xff"
                             "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf8::sanitize("ok"), "ok");
    EXPECT_EQ(utf8::decode("a✓"), std::u32string(U"a✓"));
}

TEST(Utf8Glyphs, KeepsJoinedCodePointsTogether) {
    // Three glyphs are expected: a plain letter, a warning sign with its variation selector, and e
    // with a combining acute. The selector and the accent must stay with the code point before
    // them.
    const auto glyphs = utf8::glyphs("a⚠️e\xCC\x81");
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0].bytes, "a");
    EXPECT_EQ(glyphs[1].bytes, "⚠️");
    EXPECT_EQ(glyphs[1].width, 2);
    EXPECT_EQ(glyphs[2].bytes, "e\xCC\x81");
    EXPECT_EQ(glyphs[2].width, 1);
}

}  // namespace
