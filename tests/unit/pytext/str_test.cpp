#include "pytext/str.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

}  // namespace
