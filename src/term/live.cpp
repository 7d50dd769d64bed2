#include "term/live.hpp"

#include <algorithm>

namespace term {

std::string erase_lines(int count) {
    std::string out = "\r\x1b[2K";
    for (int i = 1; i < count; ++i) out += "\x1b[1A\x1b[2K";
    return out;
}

int rows_taken(const std::vector<int>& cells, int width) {
    width = std::max(width, 1);
    int rows = 0;
    for (const int line : cells) rows += line <= width ? 1 : (line + width - 1) / width;
    return rows;
}

std::vector<int> cells_of(const std::vector<Text>& lines) {
    std::vector<int> cells;
    cells.reserve(lines.size());
    for (const Text& line : lines) cells.push_back(line.width());
    return cells;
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

std::string LiveRegion::back_to_start() const {
    std::string out = "\r";
    for (int i = 1; i < rows_taken(m_drawn, m_console.width()); ++i) out += "\x1b[1A";
    return out;
}

void LiveRegion::draw(const std::vector<Text>& lines) {
    const int width = m_console.width();
    std::string out = m_drawn.empty() ? std::string(k_hide_cursor) : back_to_start();
    const int before = rows_taken(m_drawn, width);
    std::vector<Text> shown;
    for (const Text& line : lines) shown.push_back(fit_live(line, width));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) out += '\n';
        out += m_console.render(shown[i]);
        out += "\x1b[K";
    }
    if (static_cast<int>(shown.size()) < before) out += "\x1b[J";
    m_drawn = cells_of(shown);
    m_console.terminal().write(out);
}

void LiveRegion::clear() {
    if (m_drawn.empty()) return;
    std::string out = back_to_start();
    out += "\x1b[J";
    out += k_show_cursor;
    m_drawn.clear();
    m_console.terminal().write(out);
}

}  // namespace term
