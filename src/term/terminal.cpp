/*
 * Works out what a stream can do, builds the terminals for standard output, standard error and
 * /dev/tty, and serialises writes to them. Every write goes through write(), which takes this
 * terminal's mutex, and also its screen partner's when one is set. It then erases any live
 * display, writes the bytes and draws the display again. write_bare_locked is the one place that
 * writes and flushes the stream and records the first failure. A counter bumped by the SIGWINCH
 * handler lets drawing code notice resizes. Redirect swaps a terminal's streams and capabilities
 * under its lock and puts them back when it ends.
 */
#include "term/terminal.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>

#include "exits/interrupt.hpp"

namespace term {
namespace {

// True only when the variable exists and is not empty, so NO_COLOR set to an empty string leaves
// colour on.
bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Accepts only a whole decimal number from 1 to 10000, with nothing after it. Anything else gives
// 0, which callers read as unset: "132" gives 132, while "132 ", "0" and "wide" give 0.
int env_columns() {
    const char* value = std::getenv("COLUMNS");
    if (value == nullptr) return 0;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || n < 1 || n > 10000) return 0;
    return static_cast<int>(n);
}

// Writes straight to a file descriptor, whole, unbuffered.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : m_fd(fd) {}

protected:
    // A single character goes through xsputn so it shares the short-write loop; eof passed in is
    // reported as success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    // Retries writes cut short by a signal and stops at the first zero or failed write. The short
    // count it returns makes the ostream set badbit, which write_bare_locked turns into a recorded
    // failure.
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        std::streamsize written = 0;
        while (written < size) {
            const ssize_t n = ::write(m_fd, data + written, static_cast<std::size_t>(size - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += n;
        }
        return written;
    }

private:
    int m_fd;
};

// Whether the cursor is at the start of a line after `bytes`: they end with a line feed or a
// carriage return, cursor moves and erasures after it aside.
bool ends_at_line_start(std::string_view bytes) {
    // Peels control sequences off the end one at a time. The last ESC must be followed by '[',
    // parameters of only digits, ';' and '?', and a final byte from '@' to '~' that is the last
    // byte. For example "done\n\x1b[2K" loses "\x1b[2K" and ends at the line feed.
    for (;;) {
        const std::size_t escape = bytes.rfind('\x1b');
        if (escape == std::string_view::npos || escape + 2 >= bytes.size() || bytes[escape + 1] != '[') break;
        const std::string_view params = bytes.substr(escape + 2, bytes.size() - escape - 3);
        const char final_byte = bytes.back();
        if (params.find_first_not_of("0123456789;?") != std::string_view::npos || final_byte < '@' || final_byte > '~')
            break;
        bytes = bytes.substr(0, escape);
    }
    // Bytes that are empty, or become empty after stripping, do not count as ending a line.
    return !bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r');
}

int window_columns(int fd) {
    winsize size{};
    // A negative descriptor or a failing ioctl gives 0, which callers take as "no window".
    return fd >= 0 && ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// A function-local static, so it must be built before the handler first runs. The assertion
// ensures the atomic is lock-free, which is what makes touching it from a signal handler sound.
std::atomic<unsigned>& resizes() {
    static std::atomic<unsigned> count{0};
    static_assert(std::atomic<unsigned>::is_always_lock_free);
    return count;
}

extern "C" void term_on_resize(int) { resizes().fetch_add(1); }

}  // namespace

// The width is the window's on a terminal, else COLUMNS, else the default in Capabilities.
// TERM=dumb makes the stream not a terminal, so it gets no colour and no window. natural_width is
// set only for a non-terminal without a valid COLUMNS.
Capabilities detect_capabilities(int fd) {
    Capabilities caps;
    const char* term = std::getenv("TERM");
    const bool dumb = term != nullptr && std::string(term) == "dumb";
    caps.is_terminal = isatty(fd) == 1 && !dumb;
    caps.color = caps.is_terminal && !env_set("NO_COLOR");
    const int columns = env_columns();
    if (columns > 0) caps.width = columns;
    if (caps.is_terminal) {
        caps.window_fd = fd;
        if (const int window = window_columns(fd); window > 0) caps.width = window;
    } else {
        caps.natural_width = columns == 0;
    }
    return caps;
}

void install_resize_handler() {
    resizes();  // construct before a signal can arrive
    struct sigaction action {};
    action.sa_handler = term_on_resize;
    sigemptyset(&action.sa_mask);
    // Restarted: a resize must not end a read or a write; a menu's wait for keys notices it by polling.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

unsigned resize_count() { return resizes().load(); }

// Measured again on every call, so a resize shows from the next draw. window_fd stays -1 off a
// terminal, which falls back to the detected width.
int Terminal::width() const {
    const int window = window_columns(m_capabilities.window_fd);
    return window > 0 ? window : m_capabilities.width;
}

void hold_standard_streams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // Only descriptors that fcntl reports as closed (EBADF) are filled; open ones, and any
        // other error, are left alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number: this one.
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        // A descriptor opened at another number does not hold this slot and would only leak, so it
        // is closed.
        if (held >= 0 && held != fd) ::close(held);
    }
}

Terminal& Terminal::standard_output() {
    static Terminal terminal(std::cout, std::cin, detect_capabilities(STDOUT_FILENO), STDIN_FILENO);
    return terminal;
}

Terminal& Terminal::standard_error() {
    // The lambda runs once, so standard error is linked to standard output only on its first use.
    static Terminal& terminal = []() -> Terminal& {
        static Terminal err(std::cerr, std::cin, detect_capabilities(STDERR_FILENO), STDIN_FILENO);
        err.share_screen_with(standard_output());
        return err;
    }();
    return terminal;
}

Terminal* Terminal::controlling() {
    // The result, null included, is cached: a process without /dev/tty does not try to open it
    // again. The buffer and stream are static so they live as long as the Terminal that points at
    // them.
    static Terminal* const terminal = []() -> Terminal* {
        const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        // Kept for the life of the process, like standard error.
        static DescriptorBuffer buffer(fd);
        static std::ostream out(&buffer);
        static Terminal tty(out, std::cin, detect_capabilities(fd), STDIN_FILENO);
        tty.share_screen_with(standard_output());
        return &tty;
    }();
    return terminal;
}

Terminal::Terminal(std::ostream& out, std::istream& in, Capabilities capabilities)
    : Terminal(out, in, capabilities, -1) {}

Terminal::Terminal(std::ostream& out, std::istream& in, Capabilities capabilities, int input_fd)
    : m_out(&out), m_in(&in), m_capabilities(capabilities), m_input_fd(input_fd) {}

// scoped_lock takes both mutexes without deadlock when two partners write at once. The partner's
// display steps aside only when both are terminals, so output to a pipe never disturbs a spinner.
// The order is: erase theirs, write ours around our own display, draw theirs.
void Terminal::write(std::string_view bytes) {
    Terminal* other = m_screen_partner;
    if (other == nullptr) {
        const auto guard = lock();
        write_locked(bytes);
        return;
    }
    const std::scoped_lock both(m_mutex, other->m_mutex);
    LiveDisplay* theirs = m_capabilities.is_terminal && other->m_capabilities.is_terminal ? other->m_live : nullptr;
    if (theirs != nullptr) other->write_bare_locked(theirs->erase());
    write_locked(bytes);
    if (theirs != nullptr) other->write_bare_locked(theirs->draw());
}

void Terminal::write_locked(std::string_view bytes) {
    if (m_live == nullptr) {
        write_bare_locked(bytes);
        return;
    }
    // Erasure, bytes and redraw go out as one stream write and one flush.
    std::string framed = m_live->erase();
    framed.append(bytes);
    framed += m_live->draw();
    write_bare_locked(framed);
}

void Terminal::write_bare_locked(std::string_view bytes) {
    // The flag is raised only while an interrupt is pending and, once set, stays set.
    if (exits::interrupt_requested() && ends_at_line_start(bytes)) m_line_ended_since_interrupt = true;
    // Cleared so that a failure which sets no errno is recorded as EIO rather than a stale value.
    errno = 0;
    m_out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    m_out->flush();
    if (!*m_out && !m_write_failure) m_write_failure = errno != 0 ? errno : EIO;
}

bool Terminal::line_ended_since_interrupt() const {
    const std::scoped_lock guard(m_mutex);
    return m_line_ended_since_interrupt;
}

std::optional<int> Terminal::write_failure() const {
    const std::scoped_lock guard(m_mutex);
    return m_write_failure;
}

// A Redirect sets the input descriptor to -1, so a redirected terminal is never interactive.
bool Terminal::interactive() const { return m_capabilities.is_terminal && m_input_fd >= 0 && isatty(m_input_fd) == 1; }

// Saves every field it changes, the recorded failure included. It then clears the failure so
// captured writes start without one, and the destructor restores all of them under the lock.
Terminal::Redirect::Redirect(Terminal& terminal, std::ostream& out, std::istream& in, Capabilities capabilities)
    : m_terminal(terminal),
      m_out(terminal.m_out),
      m_in(terminal.m_in),
      m_capabilities(terminal.m_capabilities),
      m_input_fd(terminal.m_input_fd),
      m_write_failure(terminal.m_write_failure) {
    const auto guard = terminal.lock();
    terminal.m_write_failure.reset();
    terminal.m_out = &out;
    terminal.m_in = &in;
    terminal.m_capabilities = capabilities;
    terminal.m_input_fd = -1;
}

Terminal::Redirect::~Redirect() {
    const auto guard = m_terminal.lock();
    m_terminal.m_out = m_out;
    m_terminal.m_in = m_in;
    m_terminal.m_capabilities = m_capabilities;
    m_terminal.m_input_fd = m_input_fd;
    m_terminal.m_write_failure = m_write_failure;
}

}  // namespace term
