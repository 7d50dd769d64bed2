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

// Bytes that clear the `count` lines drawn last (the cursor on the last of them) and leave it at the start of the
// first.
std::string erase_lines(int count);

// Rows that lines of these widths (in cells) take in a window `width` cells wide: a window narrowed after they
// were drawn wraps them over more rows, and all of those must be erased.
int rows_taken(const std::vector<int>& cells, int width);

// The cells of each line, as rows_taken() wants them.
std::vector<int> cells_of(const std::vector<Text>& lines);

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
    // Bytes that take the cursor from the end of the block back to the start of its first row.
    std::string back_to_start() const;

    const Console& m_console;
    std::vector<int> m_drawn;  // cells of each line on the screen
};

}  // namespace term
