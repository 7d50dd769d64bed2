#pragma once

// A child's output read on a thread of its own, one line at a time, so the
// child never blocks on a full pipe while this process does something else;
// and, once the child has ended, read to its end, so that whoever reports the
// end can show the last lines. Each byte read is looked at once, and no more
// than about twice k_line_kept bytes of a line are held, however long it is.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "process/process.hpp"

namespace process {

// The longest line handed over whole: of a longer one, its last k_line_kept bytes.
inline constexpr std::size_t k_line_kept = std::size_t{1} << 20;

// One line of output, without its "\n" or "\r\n". It reads as its text, so
// a reader that only shows lines takes a std::string_view.
struct Line {
    std::string_view text;
    // The line was longer than k_line_kept: its start was dropped, and `text`
    // is its end.
    bool cut = false;

    operator std::string_view() const { return text; }
};

class LineReader {
public:
    // Called on the reader's thread, once per line, in order; a last line
    // without an end comes at the end. What it touches must be guarded, or
    // read only after finish() returned.
    using OnLine = std::function<void(const Line& line)>;

    // Takes `fd` over (it is closed with this object) and starts reading.
    LineReader(int fd, OnLine on_line);
    ~LineReader();  // finish() without patience

    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Reads on until every writer has closed the output, `patience` has
    // passed or a stop is requested, then takes what is already in the pipe
    // and stops. On return every line read has been handed over, and none
    // comes later.
    void finish(std::chrono::milliseconds patience = k_output_end_patience);

private:
    void read_until_stopped();
    void take(const char* data, std::size_t size);
    void take_what_is_there();
    void keep(std::string_view piece);
    void end_line(std::string_view last_piece);
    void deliver(const Line& line);

    int m_fd;
    int m_wake;  // an eventfd: written when the reader is to stop
    OnLine m_on_line;
    std::string m_pending;       // the newest bytes of a line whose end has not come yet
    bool m_pending_cut = false;  // and its start was dropped
    std::mutex m_lock;
    std::condition_variable m_ended_changed;
    bool m_ended = false;
    std::thread m_thread;
};

}  // namespace process
