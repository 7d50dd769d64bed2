#pragma once

// A child's output read on a thread of its own, one line at a time, so the
// child never blocks on a full pipe while this process does something else;
// and, once the child has ended, read to its end, so that whoever reports the
// end can show the last lines.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "process/process.hpp"

namespace process {

class LineReader {
public:
    // Called on the reader's thread, once per line, in order, without the
    // line's "\n" or "\r\n"; a last line without one comes at the end. What it
    // touches must be guarded, or read only after finish() returned.
    using OnLine = std::function<void(std::string_view line)>;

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
    void deliver(std::string_view line);

    int m_fd;
    int m_wake;  // an eventfd: written when the reader is to stop
    OnLine m_on_line;
    std::string m_pending;  // a line whose end has not come yet
    std::mutex m_lock;
    std::condition_variable m_ended_changed;
    bool m_ended = false;
    std::thread m_thread;
};

}  // namespace process
