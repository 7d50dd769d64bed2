/*
 * Shows a spinner line as the terminal's live display, and only when the output is a terminal.
 * start() and stop() swap it in and out under the terminal lock, keeping the previous live display
 * to restore. A Ticker bumps the frame every 80 ms and redraws only while this Status is shown and
 * is the current live display.
 */
#include "term/status.hpp"

#include <chrono>
#include <iterator>

#include "term/live.hpp"

namespace term {
namespace {

constexpr auto k_frame_interval = std::chrono::milliseconds(80);

}  // namespace

Status::Status(const Console& console, std::string_view text, std::string_view spinner_style)
    : m_terminal(console.terminal()),
      m_spinner_style(parse_style(spinner_style).value_or(Style{})),
      m_text(Text::from_markup(text)) {
    if (!m_terminal.capabilities().is_terminal) return;
    start();
    m_ticker = std::make_unique<Ticker>(m_terminal, k_frame_interval, [this] {
        if (!m_shown || m_terminal.live_locked() != this) return;
        ++m_frame;
        m_terminal.write_bare_locked(redraw());
    });
}

Status::~Status() {
    // Stopping first makes any tick that runs before the ticker is gone return at its m_shown
    // check.
    stop();
    m_ticker.reset();
}

void Status::update(std::string_view text) {
    Text parsed = Text::from_markup(text);
    const auto lock = m_terminal.lock();
    m_text = std::move(parsed);
    if (m_shown && m_terminal.live_locked() == this) m_terminal.write_bare_locked(redraw());
}

void Status::stop() {
    const auto lock = m_terminal.lock();
    if (!m_shown) return;
    m_shown = false;
    pop_live_locked(m_terminal, *this, m_previous);
}

void Status::start() {
    const auto lock = m_terminal.lock();
    if (m_shown || !m_terminal.capabilities().is_terminal) return;
    m_shown = true;
    m_previous = push_live_locked(m_terminal, *this);
}

std::string Status::erase() { return std::string(k_erase_live); }

std::string Status::draw() {
    // The frame counter wraps over the ten frames: frame 13 shows the fourth.
    Text line = Text::plain(k_spinner_frames[m_frame % std::size(k_spinner_frames)], m_spinner_style);
    line.append(" ");
    line.append(m_text.lines().front());
    return live_frame({line}, m_terminal);
}

}  // namespace term
