/*
 * Tests how markup becomes styled Text, and how that Text is rendered with or without escape
 * sequences. It covers how escape() makes outside text print literally and shows control bytes
 * instead of obeying them. It checks how as_on_screen replays carriage returns the way a terminal
 * would, and how wrap and fit lay text out by display columns rather than bytes. The helpers ansi
 * and plain parse markup and return the fully styled rendering or the bare text.
 */
#include "term/text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The third test shows that the first render flag turns escape sequences on at all and the second
// keeps colour.
std::string ansi(std::string_view markup) { return term::Text::from_markup(markup).render(true, true); }
std::string plain(std::string_view markup) { return term::Text::from_markup(markup).plain_text(); }

TEST(Markup, StylesRenderAsEscapeSequences) {
    struct Case {
        const char* markup;
        const char* rendered;
    };
    // After an inner tag closes, the outer style is opened again on its own, and every run ends
    // with a reset. For example, bold plus red gives "1;31", then bold alone gives "1".
    const Case cases[] = {
        {"[red]x[/red]", "\x1b[31mx\x1b[0m"},
        {"[bold green]ok[/]", "\x1b[1;32mok\x1b[0m"},
        {"[dim]a[/dim] b", "\x1b[2ma\x1b[0m b"},
        {"[bold][red]x[/red]y[/bold]", "\x1b[1;31mx\x1b[0m\x1b[1my\x1b[0m"},
        {"[bold cyan]n[/bold cyan]", "\x1b[1;36mn\x1b[0m"},
        {"[yellow on blue]w[/]", "\x1b[33;44mw\x1b[0m"},
        {"no tags", "no tags"},
    };
    for (const auto& c : cases) EXPECT_EQ(ansi(c.markup), c.rendered) << c.markup;
}

TEST(Markup, WhatIsNotATagPrintsAsItStands) {
    struct Case {
        const char* markup;
        const char* shown;
    };
    // Bracketed words that are not styles, closing tags with nothing open, and unclosed brackets
    // all stay as text. "[[" yields one literal "[", and an open tag with no close styles the text
    // to the end.
    const Case cases[] = {
        {"[auto]", "[auto]"},
        {"list[0]", "list[0]"},
        {"[/red] closes nothing", "[/red] closes nothing"},
        {"[/] closes nothing", "[/] closes nothing"},
        {"[c] controller", "[c] controller"},
        {"unclosed [red", "unclosed [red"},
        {"[[red]] literal", "[red]] literal"},
        {"[red]open to the end", "open to the end"},
        {"a [b [red]c[/red]", "a [b c"},
        {"[]", "[]"},
        {"[on]", "[on]"},
    };
    for (const auto& c : cases) EXPECT_EQ(plain(c.markup), c.shown) << c.markup;
}

TEST(Markup, ColourCanBeLeftOutWhileAttributesStay) {
    // With colour off, bold survives alone, and a colour-only span renders with no escapes at all
    // rather than an empty pair.
    EXPECT_EQ(term::Text::from_markup("[bold red]x[/]").render(true, false), "\x1b[1mx\x1b[0m");
    EXPECT_EQ(term::Text::from_markup("[red]x[/]").render(true, false), "x");
    EXPECT_EQ(term::Text::from_markup("[red]x[/]").render(false), "x");
}

TEST(Markup, EscapedOutsideTextPrintsExactlyAsGiven) {
    // The samples mix brackets, a backslash and a trailing "[", the shapes markup could misread.
    const std::string samples[] = {"[red]", "a[b]c", "[[x]]", "\\[bold]", "ends with [", "[/]", "]["};
    for (const std::string& s : samples) {
        EXPECT_EQ(plain(term::escape(s)), s) << s;
        EXPECT_EQ(plain("[green]" + term::escape(s) + "[/green]"), s) << s;
        // The escaped text stays inside one styled run, so the colour wraps it whole.
        EXPECT_EQ(ansi("[green]" + term::escape(s) + "[/green]"), "\x1b[32m" + s + "\x1b[0m") << s;
    }
}

TEST(Markup, ControlCharactersOfOutsideTextAreShownNotObeyed) {
    using namespace std::string_literals;
    struct Case {
        std::string outside;
        std::string shown;
    };
    // Control bytes come out as \xNN text. An escape's own "[" is doubled so markup reads it
    // literally, and plain() then equals visible(). C1 controls given as two-byte UTF-8 are shown
    // by their code point, while tab, newline, printable characters and an invalid byte pass
    // unchanged.
    const Case cases[] = {
        {"pump\x1b[2J\x1b[31m", R"(pump\x1b[[2J\x1b[[31m)"},        // clear screen, colour
        {"a\x1b]0;owned\007b", R"(a\x1b]0;owned\x07b)"},            // window title (OSC ... BEL)
        {"100%\rdone", R"(100%\rdone)"},                            // overwrites the line
        {"c1 \302\23331m and \302\205", R"(c1 \x9b31m and \x85)"},  // U+009B CSI, U+0085
        {"nul\0 del\x7f bs\b"s, R"(nul\x00 del\x7f bs\x08)"},
        {"tab\tand\nnewline", "tab\tand\nnewline"},            // layout, not commands
        {"\xc2\xa0 \xc3\xa9 \xff", "\xc2\xa0 \xc3\xa9 \xff"},  // printable and invalid bytes stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(term::escape(c.outside), c.shown) << c.outside;
        EXPECT_EQ(plain(term::escape(c.outside)), term::visible(c.outside)) << c.outside;
    }
}

TEST(OnScreen, CapturedOutputIsWhatATerminalWouldHaveLeftShowing) {
    struct Case {
        std::string captured;
        std::string shown;
    };
    // CRLF becomes a newline, and a bare CR returns to the line start so later text overwrites by
    // characters. For example, "abcdef\rXY" leaves "XYcdef", and a trailing CR is dropped.
    const Case cases[] = {
        {"Creating network ... done\r\nERROR: boom\r\n", "Creating network ... done\nERROR: boom\n"},
        {"Pulling ... 10%\rPulling ... 55%\rPulling ... done\n", "Pulling ... done\n"},
        {"abcdef\rXY", "XYcdef"},                     // a shorter rewrite covers only its own part
        {"left\r\r\nend\r", "left\nend"},             // carriage returns that nothing follows
        {"\xc3\xa9t\xc3\xa9\rd", "dt\xc3\xa9"},       // characters, not bytes, are overwritten
        {"\x1b[2K\rtab\tkept\n\n", "tab\tkept\n\n"},  // the rewrite overwrites the escape too
        {"no ending", "no ending"},
        {"", ""},
    };
    // The failure message passes the input through visible so its control bytes are readable.
    for (const Case& c : cases) EXPECT_EQ(term::as_on_screen(c.captured), c.shown) << term::visible(c.captured);
}

TEST(Markup, RandomTextNeverThrowsAndEscapingRoundTrips) {
    // A fixed seed makes every run generate the same strings.
    std::mt19937 random(20261212);
    // The letters can spell style names such as red, gold and dim. Next to the brackets, slash and
    // backslash, an invalid byte and a multi-byte sequence test the byte handling.
    const std::string alphabet = "[]/\\ abredgoldim\n\xff\xe2\x9c\x93";
    for (int round = 0; round < 5000; ++round) {
        std::string s;
        // Lengths run from 0 to 39, so the empty string is covered too.
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
        EXPECT_NO_THROW((void)ansi(s));
        EXPECT_EQ(plain(term::escape(s)), s);
    }
}

TEST(TextWrap, BreaksAtWordsAndFoldsLongWords) {
    const auto lines = [](std::string_view text, int width, term::Overflow overflow) {
        std::vector<std::string> out;
        for (const auto& line : term::Text::plain(text).wrap(width, overflow)) out.push_back(line.plain_text());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(lines("the quick brown fox", 10, term::Overflow::fold), (V{"the quick", "brown fox"}));
    EXPECT_EQ(lines("abcdefghijkl", 5, term::Overflow::fold), (V{"abcde", "fghij", "kl"}));
    // With an ellipsis, the word is cut to four columns plus the ellipsis, and the rest is dropped
    // rather than wrapped.
    EXPECT_EQ(lines("abcdefghijkl", 5, term::Overflow::ellipsis), (V{"abcd…"}));
    // With keep, an overlong word gets a line of its own and is never broken.
    EXPECT_EQ(lines("go abcdefghijkl", 5, term::Overflow::keep), (V{"go", "abcdefghijkl"}));
    // Leading spaces of the first line are kept, but the space at a break is dropped.
    EXPECT_EQ(lines("  indented text here", 10, term::Overflow::fold), (V{"  indented", "text here"}));
    EXPECT_EQ(lines("a\nb c", 10, term::Overflow::fold), (V{"a", "b c"}));
    // Each emoji counts two columns, so "✅ done" is 2+1+4 = 7 and exactly fills a line.
    EXPECT_EQ(lines("✅ done ✅ done", 7, term::Overflow::fold), (V{"✅ done", "✅ done"}));
}

TEST(TextWrap, KeepsStylesAcrossBreaks) {
    // The second line opens red again, so each wrapped line renders on its own.
    const auto lines = term::Text::from_markup("[red]aaa bbb[/red]").wrap(3);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].render(true), "\x1b[31mbbb\x1b[0m");
    // A line that fits as it is comes out with its runs of one style as one, as one that is broken does.
    term::Text based = term::Text::from_markup("[bold]a[/bold]b");
    // The base bold makes "a" and "b" the same style, so they merge into one escape pair.
    based.apply_base(term::Style{.bold = true});
    EXPECT_EQ(based.wrap(10).front().render(true), "\x1b[1mab\x1b[0m");
}

TEST(TextFit, PadsAndCutsToAnExactWidth) {
    EXPECT_EQ(term::Text::plain("ab").fit(5).plain_text(), "ab   ");
    EXPECT_EQ(term::Text::plain("ab").fit(5, term::Justify::right).plain_text(), "   ab");
    EXPECT_EQ(term::Text::plain("ab").fit(6, term::Justify::center).plain_text(), "  ab  ");
    EXPECT_EQ(term::Text::plain("abcdef").fit(4).plain_text(), "abc…");
    // 日 is two columns wide: 日 plus the ellipsis takes 3, and one space pads to 4.
    EXPECT_EQ(term::Text::plain("日本語").fit(4).plain_text(), "日… ");
    // A wide character that does not fit ends the text even when a narrower one follows in another style.
    EXPECT_EQ(term::Text::from_markup("ab日[red]x[/red]").fit(4).plain_text(), "ab… ");
    // Folding to 3 columns keeps "ab", drops the 日 that does not fit, and pads without an
    // ellipsis.
    EXPECT_EQ(
        term::Text::from_markup("ab日[red]x[/red]").fit(3, term::Justify::left, term::Overflow::fold).plain_text(),
        "ab ");
    // Only the first line is fitted; blanks of any number pad it.
    EXPECT_EQ(term::Text::plain("ab\ncdef").fit(3).plain_text(), "ab ");
    // Padding is not capped, so 300 columns gives 298 spaces before "ab".
    EXPECT_EQ(term::Text::plain("ab").fit(300, term::Justify::right).plain_text(), std::string(298, ' ') + "ab");
}

}  // namespace
