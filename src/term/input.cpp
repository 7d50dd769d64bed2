/*
 * Reads keys and lines straight from file descriptors with read and poll, retrying when a signal
 * interrupts a call and letting exits::check_interrupt act on the signal. TerminalKeys::next waits
 * for either a byte or a change in resize_count, then decodes control bytes, arrow escape
 * sequences and UTF-8 into Keys. RawMode holds the terminal in raw input for its lifetime.
 * read_line and ask_line serve line questions, and question_console chooses where a prompt is
 * shown so a redirected standard output does not swallow it. break_line_after_interrupt starts a
 * fresh line after an echoed "^C".
 */
#include "term/input.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <istream>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "term/live.hpp"

namespace term {
namespace {

// After ESC, the rest of a sequence must begin within 50 ms; if nothing follows, the byte is the
// Escape key itself.
constexpr int k_escape_wait_ms = 50;
// The signal may reach another thread and leave the wait for keys uninterrupted: the count is also looked at
// this often.
constexpr int k_resize_check_ms = 100;

// One byte, or -1 at the end of input. A signal only matters when it is Ctrl-C.
int read_byte(int fd) {
    // Only EINTR is retried. Any other error reads as end of input, just as 0 bytes does.
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) return byte;
        if (n == 0) return -1;
        if (errno != EINTR) return -1;
        exits::check_interrupt();
    }
}

bool byte_waiting(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeout_ms);
        // A timeout (0) or readiness without POLLIN gives false; only EINTR loops.
        if (n >= 0) return n > 0 && (p.revents & POLLIN) != 0;
        if (errno != EINTR) return false;
        exits::check_interrupt();
    }
}

// ESC '[' or ESC 'O' starts a sequence. Parameter bytes are skipped until a final byte in
// 0x40–0x7E, so "ESC [ 1 ; 5 A" still gives up. ESC followed by any other byte consumes that byte
// and gives other.
Key escape_sequence(int fd) {
    if (!byte_waiting(fd, k_escape_wait_ms)) return {KeyKind::escape};
    const int introducer = read_byte(fd);
    if (introducer != '[' && introducer != 'O') return {KeyKind::other};
    int final_byte = 0;
    do {
        final_byte = read_byte(fd);
        if (final_byte < 0) return {KeyKind::end_of_input};
    } while (final_byte < 0x40 || final_byte > 0x7E);
    switch (final_byte) {
        case 'A':
            return {KeyKind::up};
        case 'B':
            return {KeyKind::down};
        case 'C':
            return {KeyKind::right};
        case 'D':
            return {KeyKind::left};
        default:
            return {KeyKind::other};
    }
}

// Waits until a byte can be read (true) or the window was resized (false).
bool key_or_resize(int fd, unsigned& resizes) {
    // The resize count is compared before every poll. Each change is reported once, because the
    // seen count is stored before returning false.
    for (;;) {
        if (const unsigned now = resize_count(); now != resizes) {
            resizes = now;
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, k_resize_check_ms);
        // On a poll error it returns true, so the read_byte that follows meets the failure and
        // reports end of input.
        if (n > 0 || (n < 0 && errno != EINTR)) return true;  // a failure shows in the read
        exits::check_interrupt();
    }
}

}  // namespace

Key TerminalKeys::next() {
    // A resize is returned as a key of its own before any byte is read, so the caller redraws and
    // calls again.
    if (!key_or_resize(m_fd, m_resizes)) return {KeyKind::resize};
    const int byte = read_byte(m_fd);
    if (byte < 0) return {KeyKind::end_of_input};
    switch (byte) {
        // With ISIG off in raw mode, Ctrl-C arrives here as byte 0x03 instead of as a signal.
        case 0x03:
            return {KeyKind::interrupt};
        case 0x04:
            return {KeyKind::escape};  // Ctrl-D leaves like Escape
        case '\r':
        case '\n':
            return {KeyKind::enter};
        case 0x7F:
        case 0x08:
            return {KeyKind::backspace};
        case 0x1B:
            return escape_sequence(m_fd);
        default:
            break;
    }
    // ASCII control bytes other than those matched above give other.
    if (byte < 0x80) return byte < 0x20 ? Key{KeyKind::other} : Key{KeyKind::character, static_cast<char32_t>(byte)};
    // A UTF-8 character: the lead byte says how many bytes follow.
    const int extra = (byte & 0xE0) == 0xC0 ? 1 : (byte & 0xF0) == 0xE0 ? 2 : (byte & 0xF8) == 0xF0 ? 3 : 0;
    // The mask 0x3F >> extra keeps the lead's payload bits. For "é" (C3 A9): 0xC3 & 0x1F = 0x03,
    // then (0x03 << 6) | (0xA9 & 0x3F) = 0xC0 | 0x29 = 0xE9.
    char32_t c = static_cast<char32_t>(byte & (0x3F >> extra));
    for (int i = 0; i < extra; ++i) {
        const int next = read_byte(m_fd);
        if (next < 0) return {KeyKind::end_of_input};
        c = (c << 6) | static_cast<char32_t>(next & 0x3F);
    }
    return extra == 0 ? Key{KeyKind::other} : Key{KeyKind::character, c};
}

RawMode::RawMode(int fd) : m_fd(fd) {
    // On a descriptor that is not a terminal nothing changes, m_active stays false, and the
    // destructor restores nothing.
    if (::tcgetattr(fd, &m_saved) != 0) return;
    termios state = m_saved;
    // ECHO and ICANON off stop echo and line editing. ISIG off makes Ctrl-C a byte. ICRNL off lets
    // Enter arrive as '\r', which next() maps to enter. IXON off frees Ctrl-S and Ctrl-Q.
    state.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    state.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    // VMIN 1 with VTIME 0: each read blocks until at least one byte arrives.
    state.c_cc[VMIN] = 1;
    state.c_cc[VTIME] = 0;
    m_active = ::tcsetattr(fd, TCSANOW, &state) == 0;
}

RawMode::~RawMode() {
    // Restores only what the constructor changed, from the state saved before it.
    if (m_active) ::tcsetattr(m_fd, TCSANOW, &m_saved);
}

bool input_echoes(const Terminal& terminal) { return terminal.input_fd() >= 0 && ::isatty(terminal.input_fd()) == 1; }

std::optional<std::string> read_line(Terminal& terminal) {
    exits::check_interrupt();
    // On an echoing TTY it reads byte by byte. End of input after some bytes still returns them as
    // a line; end of input with nothing read gives nullopt. The '\n' is never part of the line.
    if (input_echoes(terminal)) {
        // Straight from the descriptor, so Ctrl-C during the wait is noticed and nothing is buffered ahead.
        std::string line;
        for (;;) {
            const int byte = read_byte(terminal.input_fd());
            if (byte < 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
            if (byte == '\n') return line;
            line += static_cast<char>(byte);
        }
    }
    std::string line;
    // Any other input goes through the stream. A trailing '\r' is dropped, so CRLF input gives the
    // same answers.
    if (!std::getline(terminal.input(), line)) {
        // Checked after a failed read, so a Ctrl-C that ended the wait is acted on rather than
        // passed off as end of input.
        exits::check_interrupt();
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

Console question_console(const Console& console) {
    Terminal& terminal = console.terminal();
    // The console stays when its output is a terminal, or when no one types at an echoing
    // terminal. Otherwise the order is standard error if it is a different terminal, then the
    // controlling terminal, then the console as it was.
    if (terminal.capabilities().is_terminal || !input_echoes(terminal)) return console;
    Terminal& error = Terminal::standard_error();
    if (&error != &terminal && error.capabilities().is_terminal) return Console(error);
    Terminal* tty = Terminal::controlling();
    if (tty != nullptr && tty->capabilities().is_terminal) return Console(*tty);
    return console;
}

std::string ask_line(const Console& asked, std::string_view prompt) {
    const Console console = question_console(asked);
    Terminal& terminal = console.terminal();
    LivePause pause(terminal);
    // soft_wrap keeps the prompt unwrapped, and the empty end leaves the answer to be typed on the
    // prompt's line.
    console.print(prompt, {.soft_wrap = true, .end = ""});
    std::optional<std::string> line;
    try {
        line = read_line(terminal);
    } catch (const exits::Interrupted&) {
        terminal.write("\n");  // what follows starts on a line of its own
        throw;
    }
    if (!line) {
        terminal.write("\n");
        throw exits::Abort{};
    }
    // Piped answers are not echoed by a terminal, so the answer is printed after the prompt.
    // markup false keeps its brackets as typed.
    if (!input_echoes(terminal)) console.print(*line, {.markup = false, .soft_wrap = true});
    return *line;
}

void break_line_after_interrupt() {
    // Acts only after SIGINT, and only when ECHO, ECHOCTL and ISIG are all set: the settings under
    // which the terminal itself prints "^C".
    if (exits::interrupt_signal() != SIGINT) return;
    termios state{};
    if (::tcgetattr(STDIN_FILENO, &state) != 0) return;
    const tcflag_t echoed = ECHO | ECHOCTL | ISIG;
    if ((state.c_lflag & echoed) != echoed) return;
    Terminal& out = Terminal::standard_output();
    Terminal& error = Terminal::standard_error();
    if (!error.capabilities().is_terminal || out.line_ended_since_interrupt() || error.line_ended_since_interrupt())
        return;
    error.write("\n");
}

void refuse(const Console& console, std::string_view message) {
    question_console(console).print("[red]" + std::string(message) + "[/red]");
}

int terminal_rows(int fd) {
    winsize size{};
    // A ws_row of 0 is taken as unknown, like a failed ioctl or a negative descriptor.
    if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
    return 24;
}

}  // namespace term
