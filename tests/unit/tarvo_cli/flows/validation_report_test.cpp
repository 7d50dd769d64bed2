/*
 * Tests the validation-report text helpers: a Markdown code fence, a list item, cleaning a
 * terminal log, and the fallback for an environment value. Each test runs a table of inputs and
 * expected outputs, and tags any failure with the input that caused it.
 */
#include "tarvo_cli/flows/validation_report.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace tarvo_cli::flows::validation_report;

// The fence is always longer than the longest backtick run in the text and never shorter than
// three, so a five-backtick text gets a six-backtick fence. Trailing blank lines and Unicode
// spaces are trimmed, while leading spaces and inner CR LF pairs are kept.
TEST(Fenced, FenceOutgrowsBackticksAndTrailingBlankGoes) {
    struct Case {
        std::string text;
        std::string lang;
        std::string block;
    };
    const Case cases[] = {
        {"plain", "text", "```text\nplain\n```"},        {"a ``` b", "text", "````text\na ``` b\n````"},
        {"`````", "", "``````\n`````\n``````"},          {"", "text", "```text\n\n```"},
        {"  lead\n\n \t\n", "py", "```py\n  lead\n```"}, {"x\u00A0\u3000\u2028", "text", "```text\nx\n```"},
        {"a\r\nb", "text", "```text\na\r\nb\n```"},
    };
    for (const auto& c : cases) EXPECT_EQ(fenced(c.text, c.lang), c.block) << c.text;
    // With no language given, the block is labelled text.
    EXPECT_EQ(fenced("x"), "```text\nx\n```");
}

// Each kind of line break (CR LF, CR, vertical tab, line separator) starts a new line indented by
// two spaces. A trailing break adds no empty line, so "\n" gives only the dash.
TEST(ListItem, FurtherLinesStayInside) {
    struct Case {
        std::string text;
        std::string item;
    };
    const Case cases[] = {
        {"", "- "},
        {"a\n\nb", "- a\n  \n  b"},
        {"a\n", "- a"},
        {"a\r\nb\rc\x0b"
         "d\u2028e",
         "- a\n  b\n  c\n  d\n  e"},
        {"\n", "- "},
    };
    for (const auto& c : cases) EXPECT_EQ(_list_item(c.text), c.item) << c.text;
}

// Colour and cursor sequences with plain numeric parameters are removed. Both a lone CR and CR LF
// become a line feed, and an invalid byte becomes U+FFFD.
TEST(CleanLog, RemovesControlSequencesAndCarriageReturns) {
    struct Case {
        std::string log;
        std::string clean;
    };
    const Case cases[] = {
        {"\x1b[31mred\x1b[0m words\r\nnext \xff!", "red words\nnext \uFFFD!"},
        {"10%\r50%\r100%\n", "10%\n50%\n100%\n"},
        {"\x1b[1;32mok\x1b[2K\x1b[1A\x1b[?25l", "ok"},
        // Kept: ESC without "[", other intermediates, OSC sequences.
        {"\x1b(B\x1b[ q\x1b[>1m\x1b]0;title\x07", "\x1b(B\x1b[ q\x1b[>1m\x1b]0;title\x07"},
        {"\r\r\n", "\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_log(c.log), c.clean) << c.log;
}

// A thrown lookup and an empty result both show the same "unknown".
TEST(EnvironmentRows, FailedLookupShowsUnknown) {
    EXPECT_EQ(text_or_unknown([]() -> std::string { throw std::runtime_error("no metadata"); }), "unknown");
    EXPECT_EQ(text_or_unknown([] { return std::string(); }), "unknown");
    EXPECT_EQ(text_or_unknown([] { return std::string("1.2.3"); }), "1.2.3");
}

}  // namespace
