#include "term/transfer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

#include "term/progress.hpp"
#include "term/status.hpp"
#include "utf8/utf8.hpp"

namespace term {
namespace {

constexpr auto k_refresh_interval = std::chrono::milliseconds(100);
constexpr int k_bar_min = 10;
constexpr int k_bar_max = 30;
// What of the description is kept before the rate and the bar get room.
constexpr int k_description_min = 10;

Style style_of(std::string_view words) { return parse_style(words).value_or(Style{}); }

std::string percent(double fraction) {
    char text[8];
    std::snprintf(text, sizeof text, "%3.0f%%", std::clamp(fraction, 0.0, 1.0) * 100.0);
    return text;
}

}  // namespace

TransferRow::TransferRow(const Console& console, const std::string& description)
    : m_terminal(console.terminal()), m_description(visible(description)) {}

TransferRow::~TransferRow() {
    {
        const auto lock = m_terminal.lock();
        if (m_shown) pop_live_locked(m_terminal, *this, m_previous);
        m_shown = false;
    }
    m_ticker.reset();
}

void TransferRow::update(std::uint64_t done, std::uint64_t total, double rate) {
    const auto lock = m_terminal.lock();
    // Once all is sent the average only falls while the peer works; the figures stay as they ended.
    if (done != m_done || total != m_total) {
        m_done = done;
        m_total = total;
        m_rate = rate;
    }
    if (m_shown || !m_terminal.capabilities().is_terminal) return;
    m_shown = true;
    m_previous = push_live_locked(m_terminal, *this);
    m_ticker = std::make_unique<Ticker>(m_terminal, k_refresh_interval, [this] {
        if (!m_shown || m_terminal.live_locked() != this) return;
        ++m_frame;
        std::string frame = erase();
        frame += draw();
        m_terminal.write_bare_locked(frame);
    });
}

Text TransferRow::line(int width) {
    const auto lock = m_terminal.lock();
    return line_locked(width);
}

// The numbers come first; then some of the description, the rate, a short bar, the rest of the
// description and a longer bar, as far as the width allows.
Text TransferRow::line_locked(int width) const {
    const bool known = m_total > 0;
    const double fraction = known ? static_cast<double>(m_done) / static_cast<double>(m_total) : 0.0;
    const std::string sizes = decimal_size(m_done) + (known ? " / " + decimal_size(m_total) : "");
    const std::string numbers = known ? percent(fraction) + "  " : "";
    const std::string rate = m_rate > 0 ? " · " + decimal_size(static_cast<std::uint64_t>(m_rate)) + "/s" : "";
    const int description = utf8::display_width(m_description);

    int left = width - 1 - 2 - utf8::display_width(numbers + sizes);
    int kept = std::min(description, k_description_min);
    if (left >= kept + 1)
        left -= kept + 1;
    else
        kept = 0;
    const bool with_rate = !rate.empty() && left >= utf8::display_width(rate);
    if (with_rate) left -= utf8::display_width(rate);
    int bar = known && left >= k_bar_min + 1 ? k_bar_min : 0;
    if (bar > 0) left -= bar + 1;
    if (kept > 0) {
        const int more = std::min(description - kept, left);
        kept += more;
        left -= more;
    }
    if (bar > 0) bar += std::min(k_bar_max - bar, left);

    Text line = Text::plain(k_spinner_frames[m_frame % std::size(k_spinner_frames)], style_of("cyan"));
    line.append(" ");
    if (kept > 0) {
        line.append(Text::plain(m_description).fit(kept, Justify::left, Overflow::ellipsis));
        line.append(" ");
    }
    if (bar > 0) {
        line.append(progress_bar(fraction, bar, style_of(fraction >= 1.0 ? "green" : "cyan")));
        line.append(" ");
    }
    line.append(numbers);
    line.append(sizes + (with_rate ? rate : ""), style_of("dim"));
    return line;
}

std::string TransferRow::erase() { return m_on_screen ? std::string(k_erase_live) : std::string(); }

std::string TransferRow::draw() {
    m_on_screen = true;  // from the first draw on, erasing clears the row's line
    return live_frame({line_locked(m_terminal.width())}, m_terminal);
}

}  // namespace term
