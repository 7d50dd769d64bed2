#include "term/live.hpp"

#include <algorithm>

namespace term {

std::string erase_lines(int count) {
    std::string out = "\r\x1b[2K";
    for (int i = 1; i < count; ++i) out += "\x1b[1A\x1b[2K";
    return out;
}

Text fit_live(const Text& line, int width) {
    const int room = std::max(1, width - 1);
    // A line break would throw off the count of lines to erase: only the first line is shown.
    const Text first = line.plain_text().find('\n') == std::string::npos ? line : line.lines().front();
    return first.width() <= room ? first : first.fit(room, Justify::left, Overflow::ellipsis);
}

LiveDisplay* push_live_locked(Terminal& terminal, LiveDisplay& display) {
    LiveDisplay* previous = terminal.live_locked();
    if (previous != nullptr) terminal.write_bare_locked(previous->erase());
    terminal.set_live_locked(&display);
    terminal.write_bare_locked(std::string(k_hide_cursor) + display.draw());
    return previous;
}

void pop_live_locked(Terminal& terminal, LiveDisplay& display, LiveDisplay* previous, std::string_view last) {
    if (terminal.live_locked() != &display) return;  // paused by a question: already off the screen
    terminal.write_bare_locked(display.erase() + std::string(last) + std::string(k_show_cursor));
    terminal.set_live_locked(previous);
    if (previous != nullptr) terminal.write_bare_locked(previous->draw());
}

Ticker::Ticker(Terminal& terminal, std::chrono::milliseconds interval, std::function<void()> tick)
    : m_terminal(terminal) {
    m_thread = std::thread([this, interval, tick = std::move(tick)] {
        auto lock = m_terminal.lock();
        while (!m_quit) {
            m_wake.wait_for(lock, interval);
            if (!m_quit) tick();
        }
    });
}

Ticker::~Ticker() {
    {
        const auto lock = m_terminal.lock();
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

LivePause::LivePause(Terminal& terminal) : m_terminal(terminal) {
    const auto lock = terminal.lock();
    m_live = terminal.live_locked();
    if (m_live == nullptr) return;
    // The display hid the cursor; whoever asks the question needs it back.
    terminal.write_bare_locked(m_live->erase() + std::string(k_show_cursor));
    terminal.set_live_locked(nullptr);
}

LivePause::~LivePause() {
    if (m_live == nullptr) return;
    const auto lock = m_terminal.lock();
    if (m_terminal.live_locked() != nullptr) return;
    m_terminal.set_live_locked(m_live);
    m_terminal.write_bare_locked(std::string(k_hide_cursor) + m_live->draw());
}

LiveRegion::~LiveRegion() { clear(); }

void LiveRegion::draw(const std::vector<Text>& lines) {
    std::string out;
    if (m_drawn == 0) {
        out += k_hide_cursor;
    } else {
        out += '\r';
        for (int i = 1; i < m_drawn; ++i) out += "\x1b[1A";
    }
    const int width = m_console.width();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += m_console.render(fit_live(lines[i], width));
        out += "\x1b[K";
    }
    if (static_cast<int>(lines.size()) < m_drawn) out += "\x1b[J";
    m_drawn = static_cast<int>(lines.size());
    m_console.terminal().write(out);
}

void LiveRegion::clear() {
    if (m_drawn == 0) return;
    std::string out = "\r";
    for (int i = 1; i < m_drawn; ++i) out += "\x1b[1A";
    out += "\x1b[J";
    out += k_show_cursor;
    m_drawn = 0;
    m_console.terminal().write(out);
}

}  // namespace term
