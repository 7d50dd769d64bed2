#include "utf8/casing.hpp"

#include <gtest/gtest.h>

namespace {

TEST(IsAlnum, LettersAndEveryKindOfNumber) {
    const struct {
        char32_t c;
        bool alnum;
    } cases[] = {
        {U'a', true},           {U'Z', true},  {U'9', true},  {U'\u00e9', true},  // é
        {U'\u4e2d', true},                                                        // 中, a letter of no case
        {U'\u00b2', true},  // ², a digit the C library calls punctuation
        {U'\u00bd', true},  // ½, numeric
        {U'\u216b', true},  // Ⅻ, a letter number
        {U'\u0663', true},  // Arabic-Indic three, decimal
        {U'\u02b0', true},  // ʰ, a modifier letter
        {U'-', false},          {U'_', false}, {U' ', false}, {U'!', false},
        {U'\u0301', false},      // a combining accent
        {U'\u00a0', false},      // no-break space
        {U'\U0001F600', false},  // an emoji
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::is_alnum(c.c), c.alnum) << std::hex << static_cast<unsigned>(c.c);
}

TEST(Lower, FullMappingsAndTheFinalSigma) {
    const struct {
        const char* text;
        const char* lowered;
    } cases[] = {
        {"Avoid Walls!", "avoid walls!"},
        {"\u00dcber 9000", "\u00fcber 9000"},                      // Über
        {"\u0130stanbul", "i\u0307stanbul"},                       // İ lowers to two code points
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // ΟΔΟΣ: a final sigma
        {"\u03a3\u039f\u03a3 X", "\u03c3\u03bf\u03c2 x"},          // ΣΟΣ X: the first starts a word
        {"\u03a3", "\u03c3"},                                      // alone, no word ends in it
        {"\u0391\u03a3'", "\u03b1\u03c2'"},                        // an apostrophe after it is ignorable
        {"\u2160\u2161", "\u2170\u2171"},                          // Roman numerals have a lower case
        {"ABC\xff\xfe", "abc\xff\xfe"},                            // invalid bytes stay
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::lower(c.text), c.lowered) << c.text;
}

}  // namespace
