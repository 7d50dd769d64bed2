#pragma once

// The newest output of a simulator or a build, kept while it runs so that a
// failure can show its last words: bounded however much it prints.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "process/line_reader.hpp"

namespace tarvo_cli::flows::sim {

// The newest output kept of a simulator or a build (bytes).
inline constexpr std::size_t k_log_kept = 1 << 20;
// A line the reader cut is then at least as long as what is kept: nothing before it is shown.
static_assert(k_log_kept <= process::k_line_kept);

// Output gathered from another thread; the newest k_log_kept bytes kept,
// from the start of a line unless the line there is longer than that: then
// its last bytes.
class ProcessOutput {
public:
    // One line, without its end; `cut` when its start was dropped already.
    void add(std::string_view line, bool cut = false);
    // A piece of output as it came, ends of lines included.
    void append(std::string_view chunk);
    // What is kept, after "[earlier output dropped]" when anything was.
    std::string text() const;

private:
    void keep_newest();  // with m_lock held

    mutable std::mutex m_lock;
    std::string m_text;
    bool m_dropped = false;
    bool m_starts_in_a_line = false;  // m_text begins with the end of a line whose start was dropped
};

}  // namespace tarvo_cli::flows::sim
