/*
 * Builds the escape sequences that draw and erase live displays, and the types that own them over
 * time. live_frame rewrites a whole frame with autowrap off and puts the cursor back on its first
 * row. push_live_locked and pop_live_locked swap the terminal's current live display, and both
 * expect the terminal lock to be held. Ticker calls its tick under that lock on its own thread.
 * LivePause takes the display down and puts it back, and LiveRegion clears what it drew when it is
 * destroyed.
 */
#include "term/live.hpp"

#include <algorithm>

namespace term {

std::string live_frame(const std::vector<Text>& lines, const Terminal& terminal) {
    const int width = terminal.width();
    const Capabilities& caps = terminal.capabilities();
    // Starts at column 0 with autowrap off (?7l); it is turned back on (?7h) at the end.
    std::string out = "\r\x1b[?7l";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each later line first clears the rest of the previous row, so a shorter line leaves
        // nothing of the last frame behind.
        if (i > 0) out += "\x1b[K\n";
        out += fit_live(lines[i], width).render(caps.is_terminal, caps.color);
    }
    out += k_clear_below;
    // Moves up lines - 1 rows: a 3-line frame goes up 2 to its first row. A single line needs no
    // move.
    if (lines.size() > 1) out += "\x1b[" + std::to_string(lines.size() - 1) + "A";
    out += "\r\x1b[?7h";
    return out;
}

Text fit_live(const Text& line, int width) {
    // Keeps the last column free and at least one cell: width 80 gives 79, width 0 gives 1.
    const int room = std::max(1, width - 1);
    // A line break would take the line over more than its one row: only the first line is shown.
    const Text first = line.plain_text().find('\n') == std::string::npos ? line : line.lines().front();
    return first.width() <= room ? first : first.fit(room, Justify::left, Overflow::ellipsis);
}

LiveDisplay* push_live_locked(Terminal& terminal, LiveDisplay& display) {
    LiveDisplay* previous = terminal.live_locked();
    // The covered display is erased first, so the two never share rows.
    if (previous != nullptr) terminal.write_bare_locked(previous->erase());
    terminal.set_live_locked(&display);
    terminal.write_bare_locked(std::string(k_hide_cursor) + display.draw());
    return previous;
}

void pop_live_locked(Terminal& terminal, LiveDisplay& display, LiveDisplay* previous, std::string_view last) {
    if (terminal.live_locked() != &display) return;  // paused by a question: already off the screen
    terminal.write_bare_locked(display.erase() + std::string(last) + std::string(k_show_cursor));
    terminal.set_live_locked(previous);
    // The covered display is drawn again only when there was one.
    if (previous != nullptr) terminal.write_bare_locked(previous->draw());
}

Ticker::Ticker(Terminal& terminal, std::chrono::milliseconds interval, std::function<void()> tick)
    : m_terminal(terminal) {
    m_thread = std::thread([this, interval, tick = std::move(tick)] {
        auto lock = m_terminal.lock();
        while (!m_quit) {
            // wait_for releases the lock while waiting. m_quit is checked again under the lock, so
            // a tick never runs after the destructor has set it.
            m_wake.wait_for(lock, interval);
            if (!m_quit) tick();
        }
    });
}

Ticker::~Ticker() {
    {
        // m_quit is set under the same lock the thread waits with, then the thread is woken and
        // joined.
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
    // If another display took the screen during the pause, it is left in place and the paused one
    // stays off.
    if (m_terminal.live_locked() != nullptr) return;
    m_terminal.set_live_locked(m_live);
    m_terminal.write_bare_locked(std::string(k_hide_cursor) + m_live->draw());
}

LiveRegion::~LiveRegion() { clear(); }

void LiveRegion::draw(const std::vector<Text>& lines) {
    // The cursor is hidden only on the first draw; clear() shows it again and resets m_drawn.
    std::string out = m_drawn ? std::string() : std::string(k_hide_cursor);
    out += live_frame(lines, m_console.terminal());
    m_drawn = true;
    m_console.terminal().write(out);
}

void LiveRegion::clear() {
    if (!m_drawn) return;
    m_drawn = false;
    m_console.terminal().write(std::string(k_erase_live) + std::string(k_show_cursor));
}

}  // namespace term
