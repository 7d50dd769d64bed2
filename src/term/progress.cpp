/*
 * Shows rows of named tasks, each with an icon or spinner, a description, a bar and optional
 * detail text. All row state is read and changed under the terminal lock. On a terminal start()
 * pushes the object as the live display and a ticker redraws it every 100 ms, advancing the
 * spinner frame; without one nothing is drawn until stop() prints the rows once as a record.
 * start() and stop() each act only once, stop() only after start(), and the destructor calls
 * stop().
 */
#include "term/progress.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "term/live.hpp"
#include "term/status.hpp"

namespace term {
namespace {

// How often the ticker advances the spinner and redraws.
constexpr auto k_refresh_interval = std::chrono::milliseconds(100);
// The narrowest a bar gets when a row must give way; only then is the detail cut.
constexpr int k_bar_min = 5;

// Unparseable style words fall back to the default style.
Style style_of(const std::string& words) { return parse_style(words).value_or(Style{}); }

}  // namespace

Progress::Progress(const Console& console, ProgressOptions options)
    : m_terminal(console.terminal()), m_options(std::move(options)) {}

Progress::~Progress() {
    // Stopping first writes the final rows and sets m_stopped, so any tick still running before
    // the ticker is destroyed returns without drawing.
    stop();
    m_ticker.reset();
}

std::size_t Progress::add_row(ProgressRow row) {
    const auto lock = m_terminal.lock();
    m_rows.push_back(std::move(row));
    // Rows are only ever appended, so the returned index stays valid for update().
    return m_rows.size() - 1;
}

void Progress::update(std::size_t row, const ProgressUpdate& changes) {
    const auto lock = m_terminal.lock();
    // An unknown index throws std::out_of_range; only the fields set in the changes are
    // overwritten.
    ProgressRow& r = m_rows.at(row);
    if (changes.completed) r.completed = *changes.completed;
    if (changes.detail) r.detail = *changes.detail;
    if (changes.icon) r.icon = *changes.icon;
    if (changes.description) r.description = *changes.description;
}

void Progress::start() {
    const auto lock = m_terminal.lock();
    if (m_started) return;
    m_started = true;
    // Without a terminal the object is only marked started, so that stop() still prints the
    // record.
    if (!m_terminal.capabilities().is_terminal) return;
    m_previous = push_live_locked(m_terminal, *this);
    m_ticker = std::make_unique<Ticker>(m_terminal, k_refresh_interval, [this] {
        // Ticks are skipped after stop() and while another live display sits above this one.
        if (m_stopped || m_terminal.live_locked() != this) return;
        ++m_frame;
        m_terminal.write_bare_locked(redraw());
    });
}

void Progress::stop() {
    const auto lock = m_terminal.lock();
    // Calling stop() without start(), or a second time, does nothing.
    if (!m_started || m_stopped) return;
    m_stopped = true;
    // A record printed where there is no width to fit keeps its whole values.
    const int width = Console(m_terminal).layout_width();
    std::string last;
    for (const Text& line : lines_locked(width)) {
        last += fit_live(line, width).render(m_terminal.capabilities().is_terminal, m_terminal.capabilities().color);
        last += '\n';
    }
    // Without a terminal nothing was drawn: the rows are printed once, as a record.
    if (!m_terminal.capabilities().is_terminal) return m_terminal.write_locked(last);
    // The final rows are handed over as the last output while the previous live display is
    // restored.
    pop_live_locked(m_terminal, *this, m_previous, last);
}

std::vector<Text> Progress::lines() {
    const auto lock = m_terminal.lock();
    return lines_locked(Console(m_terminal).layout_width());
}

std::vector<Text> Progress::lines_locked(int width) const {
    // Without a terminal the spinner is a single blank, since no frames would advance.
    const bool animated = m_terminal.capabilities().is_terminal;
    const Style spinner = style_of(m_options.spinner_style);
    const Style bar = style_of(m_options.bar_style);
    const Style finished = style_of(m_options.finished_style);
    std::vector<Text> out;
    out.reserve(m_rows.size());
    for (const ProgressRow& row : m_rows) {
        Text line;
        if (!row.icon.empty())
            line.append(Text::from_markup(row.icon));
        else
            line.append(animated ? k_spinner_frames[m_frame % std::size(k_spinner_frames)] : " ", spinner);
        line.append(" ");
        line.append(Text::from_markup(row.description));
        line.append(" ");
        Text detail;
        if (!row.detail.empty()) {
            detail.append(" ");
            detail.append(Text::from_markup(row.detail));
        }
        // On a narrow window the bar gives way first, so the detail keeps its figures; fit_live() cuts
        // what is still too wide.
        const int room = width - 1 - line.width() - detail.width();
        const int bar_width = std::clamp(room, std::min(k_bar_min, m_options.bar_width), m_options.bar_width);
        // A total of zero or below shows an empty bar and never counts as done.
        const double fraction = row.total > 0 ? std::clamp(row.completed / row.total, 0.0, 1.0) : 0.0;
        const bool done = row.total > 0 && row.completed >= row.total;
        line.append(progress_bar(done ? 1.0 : fraction, bar_width, done ? finished : bar));
        line.append(detail);
        out.push_back(std::move(line));
    }
    return out;
}

// Nothing is erased until draw() has put a frame on screen.
std::string Progress::erase() { return m_on_screen ? std::string(k_erase_live) : std::string(); }

std::string Progress::draw() {
    m_on_screen = true;
    return live_frame(lines_locked(m_terminal.width()), m_terminal);
}

Text progress_bar(double fraction, int width, const Style& filled) {
    // Partial cells are truncated: a fraction of 0.49 over 10 cells gives 4 heavy cells and 6 dim
    // light ones.
    const int full = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * width);
    std::string done, rest;
    for (int i = 0; i < full; ++i) done += "━";
    for (int i = full; i < width; ++i) rest += "─";
    Style dim;
    dim.dim = true;
    Text bar = Text::plain(done, filled);
    bar.append(rest, dim);
    return bar;
}

std::string decimal_size(std::uint64_t bytes) {
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static constexpr std::array<const char*, 6> k_units{"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    value /= 1000.0;
    // Units step by 1000; the 999.95 limit moves a value such as 999960 bytes to 1.0 MB instead of
    // printing 1000.0 kB, and the last unit, EB, is never exceeded.
    while (value >= 999.95 && unit + 1 < k_units.size()) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, k_units[unit]);
    return text;
}

}  // namespace term
