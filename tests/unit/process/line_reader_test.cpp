#include "process/line_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "exits/interrupt.hpp"

namespace {

using namespace std::chrono_literals;

// A pipe whose write end the test holds, as a child would.
struct Output {
    int read = -1;
    int write = -1;
    Output() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
        read = fds[0];
        write = fds[1];
    }
    ~Output() { close_writer(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void put(const std::string& text) const {
        ASSERT_EQ(::write(write, text.data(), text.size()), ssize_t(text.size()));
    }
    void close_writer() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    // The read end, handed to the reader, which closes it.
    int reader_end() { return std::exchange(read, -1); }
};

// Lines as the reader hands them over, from its thread.
struct Lines {
    std::mutex lock;
    std::vector<std::string> lines;
    std::function<void(std::string_view)> sink() {
        return [this](std::string_view line) {
            const std::lock_guard guard(lock);
            lines.emplace_back(line);
        };
    }
    std::vector<std::string> seen() {
        const std::lock_guard guard(lock);
        return lines;
    }
};

// A flag one thread raises and another waits for.
class Gate {
public:
    void open() {
        {
            const std::lock_guard guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return m_open; });
    }
    // Whether it opened within `limit`.
    bool wait_for(std::chrono::milliseconds limit) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, limit, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

TEST(LineReader, HandsOverLinesAsWritten) {
    const struct {
        const char* name;
        std::vector<std::string> writes;
        std::vector<std::string> lines;
    } cases[] = {
        {"one line at a time", {"loading\n", "Traceback: [bad]\n"}, {"loading", "Traceback: [bad]"}},
        {"lines split across writes", {"load", "ing\nTrace", "back\n"}, {"loading", "Traceback"}},
        {"carriage returns before newlines go", {"a\r\nb\r\n"}, {"a", "b"}},
        {"empty lines stay", {"a\n\n\nb\n"}, {"a", "", "", "b"}},
        {"a last line without a newline comes at the end", {"a\nno newline"}, {"a", "no newline"}},
        {"nothing written", {}, {}},
    };
    for (const auto& c : cases) {
        Output output;
        Lines out;
        process::LineReader reader(output.reader_end(), out.sink());
        for (const std::string& text : c.writes) output.put(text);
        output.close_writer();
        reader.finish(30s);
        EXPECT_EQ(out.seen(), c.lines) << c.name;
    }
}

// A line longer than what is kept comes as its end, marked cut; what follows is whole again.
TEST(LineReader, ALineLongerThanKeptComesAsItsEnd) {
    const std::string tail = " Traceback: [bad]";
    const auto line_of = [&](std::size_t size) { return std::string(size - tail.size(), 'x') + tail; };
    // Written in pieces, as a child writes a long line.
    const auto pieces = [](const std::string& text) {
        std::vector<std::string> out;
        for (std::size_t at = 0; at < text.size(); at += 65536) out.push_back(text.substr(at, 65536));
        return out;
    };
    const std::size_t kept = process::k_line_kept;
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::vector<std::pair<std::string, bool>> lines;  // text, cut
    };
    const Case cases[] = {
        {"as long as kept: whole", {line_of(kept) + "\n", "next\n"}, {{line_of(kept), false}, {"next", false}}},
        {"one byte longer", {line_of(kept + 1) + "\n", "next\n"}, {{line_of(kept), true}, {"next", false}}},
        {"its carriage return goes first", {line_of(kept) + "\r\n"}, {{line_of(kept), false}}},
        {"many times longer, in pieces",
         [&] {
             std::vector<std::string> writes = pieces(line_of(5 * kept + 3));
             writes.emplace_back("\r\nnext\n");
             return writes;
         }(),
         {{line_of(kept), true}, {"next", false}}},
        {"a long last line without an end", pieces(line_of(3 * kept)), {{line_of(kept), true}}},
    };
    // Sizes and ends, so that a failure does not print megabytes.
    const auto described = [](const std::vector<std::pair<std::string, bool>>& lines) {
        std::vector<std::string> out;
        for (const auto& [text, cut] : lines)
            out.push_back(std::to_string(text.size()) + (cut ? " cut " : " ") + text.substr(0, 2) + "..." +
                          text.substr(text.size() > 20 ? text.size() - 20 : 0));
        return out;
    };
    for (const Case& c : cases) {
        Output output;
        std::mutex lock;
        std::vector<std::pair<std::string, bool>> seen;
        process::LineReader reader(output.reader_end(), [&](const process::Line& line) {
            const std::lock_guard guard(lock);
            seen.emplace_back(line.text, line.cut);
        });
        for (const std::string& text : c.writes) output.put(text);
        output.close_writer();
        reader.finish(30s);
        const std::lock_guard guard(lock);
        EXPECT_EQ(described(seen), described(c.lines)) << c.name;
        EXPECT_TRUE(seen == c.lines) << c.name;
    }
}

TEST(LineReader, WhatWasWrittenIsHandedOverHoweverLateTheReaderRuns) {
    std::string written;
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; ++i) {
        expected.push_back("line " + std::to_string(i));
        written += expected.back() + "\n";
    }
    // Both ways the output can end: its writers gone, or still holding it
    // open when the stop comes.
    for (const bool writers_gone : {true, false}) {
        Output output;
        Lines out;
        Gate finishing;
        process::LineReader reader(output.reader_end(),
                                   [&, sink = out.sink(), first = true](std::string_view line) mutable {
                                       if (std::exchange(first, false)) finishing.wait();
                                       sink(line);
                                   });
        output.put(written);
        if (writers_gone) output.close_writer();
        finishing.open();
        reader.finish(0ms);
        EXPECT_EQ(out.seen(), expected) << "writers gone: " << writers_gone;
    }
}

TEST(LineReader, ReadsOnUntilTheLastWriterCloses) {
    Output output;
    Lines out;
    Gate finishing;
    process::LineReader reader(output.reader_end(), out.sink());
    output.put("loading\n");
    // What the child started writes on after the stop was asked for.
    std::thread late_writer([&] {
        finishing.wait();
        output.put("Traceback: [bad]\n");
        output.close_writer();
    });
    finishing.open();
    reader.finish(60s);
    late_writer.join();
    EXPECT_EQ(out.seen(), (std::vector<std::string>{"loading", "Traceback: [bad]"}));
}

TEST(LineReader, AWriterThatHoldsTheOutputOpenIsNotWaitedForPastThePatience) {
    Output output;
    Lines out;
    {
        process::LineReader reader(output.reader_end(), out.sink());
        output.put("serving\npartial");
        reader.finish(10ms);
        EXPECT_EQ(out.seen(), (std::vector<std::string>{"serving", "partial"}));
        // Nothing comes after the finish.
        output.put(" more\nlater\n");
        reader.finish(10ms);
        EXPECT_EQ(out.seen().size(), 2U);
    }
}

TEST(LineReader, AStopRequestedEndsThePatience) {
    Output output;
    Lines out;
    process::LineReader reader(output.reader_end(), out.sink());
    output.put("serving\n");
    // The safety net: the writer lets go if the reader waits for it.
    Gate finished;
    bool waited_out = false;
    std::thread safety_net([&] {
        if (finished.wait_for(60s)) return;
        waited_out = true;
        output.close_writer();
    });
    exits::request_interrupt();
    reader.finish(10min);
    exits::clear_interrupt();
    finished.open();
    safety_net.join();
    EXPECT_FALSE(waited_out);
    EXPECT_EQ(out.seen(), std::vector<std::string>{"serving"});
}

TEST(LineReader, ACallbackThatThrowsMissesNoLaterLine) {
    Output output;
    Lines out;
    process::LineReader reader(output.reader_end(), [sink = out.sink()](std::string_view line) {
        if (line == "bad") throw std::runtime_error("refused");
        sink(line);
    });
    output.put("a\nbad\nb\n");
    output.close_writer();
    reader.finish(30s);
    EXPECT_EQ(out.seen(), (std::vector<std::string>{"a", "b"}));
}

TEST(LineReader, GoesWithoutAFinishAlsoWhileTheOutputIsOpen) {
    Output output;
    Lines out;
    output.put("before\n");
    { const process::LineReader reader(output.reader_end(), out.sink()); }
    EXPECT_EQ(out.seen(), std::vector<std::string>{"before"});
}

}  // namespace
