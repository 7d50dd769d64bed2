/*
 * Collects lines from a reader thread under a mutex and wakes waiters on each one; await and
 * served_address wait on that for up to a minute.
 */
#include "support/output_lines.hpp"

#include <chrono>

namespace tarvo_test {

std::function<void(std::string_view)> OutputLines::sink() {
    return [this](std::string_view line) {
        {
            const std::lock_guard guard(m_lock);
            m_lines.emplace_back(line);
        }
        // Notified after the lock is released, so a woken waiter can take the lock at once.
        m_came.notify_all();
    };
}

std::vector<std::string> OutputLines::lines() const {
    const std::lock_guard guard(m_lock);
    return m_lines;
}

std::vector<std::string> OutputLines::await(std::size_t count) const {
    std::unique_lock guard(m_lock);
    m_came.wait_for(guard, std::chrono::minutes(1), [&] { return m_lines.size() >= count; });
    return m_lines;
}

std::string served_address(const OutputLines& out) {
    const std::vector<std::string> lines = out.await(1);
    const std::size_t on = lines.empty() ? std::string::npos : lines.front().rfind(" on ");
    return on == std::string::npos ? std::string() : lines.front().substr(on + 4);
}

}  // namespace tarvo_test
