#pragma once

// Reading the user: whole lines, or single keys from a terminal in raw mode.

#include <termios.h>

#include <optional>
#include <string>

#include "term/console.hpp"
#include "term/terminal.hpp"

namespace term {

// `resize`: no key, the window changed size; what is drawn is drawn again.
enum class KeyKind {
    character,
    enter,
    escape,
    interrupt,
    up,
    down,
    left,
    right,
    backspace,
    end_of_input,
    resize,
    other
};

struct Key {
    KeyKind kind = KeyKind::other;
    char32_t character = 0;  // for KeyKind::character
};

// Where interactive questions take their keys from.
class KeyReader {
public:
    virtual ~KeyReader() = default;
    virtual Key next() = 0;
};

// Keys typed on a terminal in raw mode: arrows, Enter, Escape, Ctrl-C as a key, UTF-8 characters;
// and a resize of the window while it waits.
class TerminalKeys : public KeyReader {
public:
    explicit TerminalKeys(int fd) : m_fd(fd), m_resizes(resize_count()) {}
    Key next() override;

private:
    int m_fd;
    unsigned m_resizes;  // the resizes already reported
};

// Raw mode on a terminal until destroyed (also by an exception): no echo, no
// line editing, Ctrl-C arrives as a key. Output processing stays on.
class RawMode {
public:
    explicit RawMode(int fd);
    ~RawMode();
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

private:
    int m_fd;
    bool m_active = false;
    termios m_saved{};
};

// One line of the terminal's input without its line end; absent at the end of
// input. Throws exits::Interrupted when Ctrl-C interrupts the wait.
std::optional<std::string> read_line(Terminal& terminal);

// Prints `prompt` (markup) and reads the answer, echoing it when the input
// does not; the end of input raises exits::Abort. The live display steps aside meanwhile.
std::string ask_line(const Console& console, std::string_view prompt);

// Prints markup in red: an answer that was refused.
void refuse(const Console& console, std::string_view message);

// The console a question is shown on: `console`, unless its output is not the terminal the
// answer is typed on (standard output redirected to a file); then standard error, or failing
// that the controlling terminal, so the question is seen and never written into the file.
Console question_console(const Console& console);

// After Ctrl-C typed on a terminal that echoes it as "^C", starts a new line on standard error
// unless a line was ended or erased on the screen since, so what is printed next (the closing
// "Aborted!") does not run on after the "^C".
void break_line_after_interrupt();

// True when the terminal's input is a TTY that echoes what is typed.
bool input_echoes(const Terminal& terminal);

// Lines of the window of a terminal, 24 when unknown.
int terminal_rows(int fd);

}  // namespace term
