#pragma once

// Drawing in place on a terminal: blocks of lines that are redrawn or erased,
// and pausing the live display while the user is asked something.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "term/console.hpp"
#include "term/terminal.hpp"
#include "term/text.hpp"

namespace term {

inline constexpr std::string_view k_hide_cursor = "\x1b[?25l";
inline constexpr std::string_view k_show_cursor = "\x1b[?25h";

// A live display (spinner, progress, menu) leaves the cursor at the start of its first row, never below
// it: whether a resized window cuts its rows or rewraps them, the cursor stays there, so clearing from
// there down takes exactly what the display drew and nothing printed above it.

// Bytes that draw `lines` in place of the last frame and leave the cursor at its start. Each line is cut to
// one row, and autowrap is off meanwhile, so a window narrowed since it was measured cuts a line too.
std::string live_frame(const std::vector<Text>& lines, const Terminal& terminal);

// Clears the rest of the cursor's row and every row below. Never from the top-left corner: some terminals
// (tmux) take that for clearing the whole screen and push what it showed into their history.
inline constexpr std::string_view k_clear_below = "\x1b[K\x1b[C\x1b[J";

// Bytes that clear a live display drawn by live_frame(): its first row and everything below.
inline constexpr std::string_view k_erase_live = "\r\x1b[K\x1b[C\x1b[J\r";

// The first line of `line`, cut to leave the terminal's last column free so the terminal never wraps it.
Text fit_live(const Text& line, int width);

// Makes `display` the terminal's live display and draws it over the one it covers, which is
// returned for pop_live_locked(). Call with the terminal's lock held.
LiveDisplay* push_live_locked(Terminal& terminal, LiveDisplay& display);

// Erases `display` if it is on the screen, writes `last` in its place, and gives the screen back
// to `previous`. Call with the terminal's lock held.
void pop_live_locked(Terminal& terminal, LiveDisplay& display, LiveDisplay* previous, std::string_view last = {});

// Calls `tick` with the terminal's lock held every `interval`, on a thread of its own, until destroyed.
class Ticker {
public:
    Ticker(Terminal& terminal, std::chrono::milliseconds interval, std::function<void()> tick);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

private:
    Terminal& m_terminal;
    bool m_quit = false;
    std::condition_variable m_wake;
    std::thread m_thread;
};

// Takes the terminal's live display (spinner, progress) off the screen until destroyed.
class LivePause {
public:
    explicit LivePause(Terminal& terminal);
    ~LivePause();
    LivePause(const LivePause&) = delete;
    LivePause& operator=(const LivePause&) = delete;

private:
    Terminal& m_terminal;
    LiveDisplay* m_live = nullptr;
};

// A block of lines drawn in place, below what was printed before: each draw replaces the last.
// Whatever is still drawn when it ends (an exception) is cleared.
class LiveRegion {
public:
    explicit LiveRegion(const Console& console) : m_console(console) {}
    ~LiveRegion();
    LiveRegion(const LiveRegion&) = delete;
    LiveRegion& operator=(const LiveRegion&) = delete;

    void draw(const std::vector<Text>& lines);
    // Removes the block; the cursor is left where it began.
    void clear();

private:
    const Console& m_console;
    bool m_drawn = false;
};

}  // namespace term
