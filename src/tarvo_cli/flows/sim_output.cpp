#include "tarvo_cli/flows/sim_output.hpp"

namespace tarvo_cli::flows::sim {
namespace {

// Where the newest k_log_kept bytes of `text` start: at the start of a line
// when one begins there, unless the line cut there, with its end, is longer
// than what is kept; its last bytes are then kept, as are those of a line
// still being written. `starts_in_a_line`: the start of the first line was
// dropped before.
std::size_t newest_start(std::string_view text, bool starts_in_a_line) {
    if (text.size() <= k_log_kept) return 0;
    const std::size_t from = text.size() - k_log_kept;
    const std::size_t end = text.find('\n', from);
    if (text[from - 1] == '\n' || end == std::string_view::npos) return from;
    const std::size_t newline_before = text.rfind('\n', from - 1);
    const bool too_long = newline_before == std::string_view::npos ? starts_in_a_line || end + 1 > k_log_kept
                                                                   : end - newline_before > k_log_kept;
    return too_long ? from : end + 1;
}

}  // namespace

void ProcessOutput::add(std::string_view line, bool cut) {
    std::lock_guard guard(m_lock);
    if (cut) {
        // What is kept of it fills all that is kept: nothing before it stays.
        m_text.clear();
        m_dropped = true;
        m_starts_in_a_line = true;
    }
    m_text.append(line).push_back('\n');
    keep_newest();
}

void ProcessOutput::append(std::string_view chunk) {
    std::lock_guard guard(m_lock);
    m_text.append(chunk);
    keep_newest();
}

void ProcessOutput::keep_newest() {
    // Cut seldom, at twice the size kept: a chatty sim calls this for every line.
    if (m_text.size() <= 2 * k_log_kept) return;
    const std::size_t start = newest_start(m_text, m_starts_in_a_line);
    m_starts_in_a_line = m_text[start - 1] != '\n';
    m_text.erase(0, start);
    m_dropped = true;
}

std::string ProcessOutput::text() const {
    std::lock_guard guard(m_lock);
    const std::size_t start = newest_start(m_text, m_starts_in_a_line);
    return (m_dropped || start > 0 ? "[earlier output dropped]\n" : "") + m_text.substr(start);
}

}  // namespace tarvo_cli::flows::sim
