/*
 * Tests that ProcessOutput keeps only the newest output of a process, up to sim::k_log_kept bytes,
 * starting at a line boundary, with a note in front once anything was dropped. Text comes either
 * as whole lines through add, which ends each one with a newline, or as raw chunks through append,
 * and both paths must trim the same way. The second test covers one line longer than the whole
 * budget, where only its end can be kept.
 */
#include "tarvo_cli/flows/sim_output.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "process/line_reader.hpp"

namespace {

namespace sim = tarvo_cli::flows::sim;

TEST(ProcessOutput, KeepsTheNewestOutputFromTheStartOfALine) {
    const std::string line(99, 'x');  // 100 bytes with its end
    // Three times what is kept, in 100-byte lines, so the earliest two thirds, "first" included,
    // must be dropped.
    const std::size_t lines = 3 * sim::k_log_kept / 100;
    struct Case {
        const char* name;
        // Each case feeds the same text, once as lines and once as newline-terminated chunks.
        std::function<void(sim::ProcessOutput&, const std::string&)> write;
    };
    const Case cases[] = {
        {"lines", [](sim::ProcessOutput& out, const std::string& text) { out.add(text); }},
        {"chunks", [](sim::ProcessOutput& out, const std::string& text) { out.append(text + "\n"); }},
    };
    for (const Case& c : cases) {
        sim::ProcessOutput output;
        c.write(output, "first");
        for (std::size_t i = 0; i < lines; ++i) c.write(output, line);
        c.write(output, "last");
        const std::string text = output.text();
        const std::string note = "[earlier output dropped]\n";
        ASSERT_TRUE(text.starts_with(note)) << c.name;
        EXPECT_LE(text.size() - note.size(), sim::k_log_kept) << c.name;
        // Trimming lands on a line boundary: the first kept bytes are one whole line, not the
        // cut-off end of one.
        EXPECT_EQ(text.substr(note.size(), line.size() + 1), line + "\n") << c.name;
        EXPECT_TRUE(text.ends_with(line + "\nlast\n")) << c.name;
        EXPECT_EQ(text.find("first"), std::string::npos) << c.name;
    }
    // Below the limit nothing is dropped and no note is added; an appended chunk without a newline
    // stays unterminated in text().
    sim::ProcessOutput quiet;
    quiet.add("one");
    quiet.append("two\nthree");
    EXPECT_EQ(quiet.text(), "one\ntwo\nthree");
}

// A line longer than what is kept shows its end, after the note that output
// was dropped, however it came: from the reader (cut already or not), in
// chunks, or still being written.
TEST(ProcessOutput, KeepsTheEndOfALineLongerThanKept) {
    const std::string tail = " Traceback: X";
    // Three budgets of x followed by a recognisable tail, so only the end of this one line can
    // survive.
    const std::string long_line = std::string(3 * sim::k_log_kept, 'x') + tail;
    const auto in_chunks = [](sim::ProcessOutput& out, const std::string& text) {
        // Feeds text in 64 KiB slices, so the long line crosses many chunk boundaries.
        for (std::size_t at = 0; at < text.size(); at += 65536) out.append(text.substr(at, 65536));
    };
    struct Case {
        const char* name;
        std::function<void(sim::ProcessOutput&)> write;
        std::string ending;
    };
    const Case cases[] = {
        {"cut by the reader",
         [&](sim::ProcessOutput& out) {
             out.add("first");
             // The reader hands over only the last process::k_line_kept bytes, and the second
             // argument marks them as already cut.
             out.add(std::string_view(long_line).substr(long_line.size() - process::k_line_kept), true);
             out.add("after");
         },
         tail + "\nafter\n"},
        {"a whole line",
         [&](sim::ProcessOutput& out) {
             out.add("first");
             out.add(long_line);
             out.add("after");
         },
         tail + "\nafter\n"},
        {"a whole line as long as what is kept, which its end does not leave room for",
         [&](sim::ProcessOutput& out) {
             out.add("first");
             // Exactly k_log_kept bytes: with its newline the line is one byte over the budget, so
             // it is still trimmed rather than kept whole.
             out.add(std::string_view(long_line).substr(long_line.size() - sim::k_log_kept));
             out.add("after");
         },
         tail + "\nafter\n"},
        {"in chunks", [&](sim::ProcessOutput& out) { in_chunks(out, "first\n" + long_line + "\nafter\n"); },
         tail + "\nafter\n"},
        {"still being written", [&](sim::ProcessOutput& out) { in_chunks(out, "first\n" + long_line); }, tail},
    };
    const std::string note = "[earlier output dropped]\n";
    for (const Case& c : cases) {
        sim::ProcessOutput output;
        c.write(output);
        const std::string text = output.text();
        ASSERT_TRUE(text.starts_with(note)) << c.name;
        EXPECT_LE(text.size() - note.size(), sim::k_log_kept) << c.name;
        // The kept end fills the budget to within one byte, so the long line is cut rather than
        // dropped entirely.
        EXPECT_GE(text.size() - note.size(), sim::k_log_kept - 1) << c.name;
        EXPECT_EQ(text[note.size()], 'x') << c.name;
        EXPECT_TRUE(text.ends_with(c.ending))
            << c.name << ": ..." << text.substr(text.size() > 40 ? text.size() - 40 : 0);
        EXPECT_EQ(text.find("first"), std::string::npos) << c.name;
    }
}

}  // namespace
