#pragma once

// One terminal stream (standard output or standard error): what it can do,
// the lock every writer takes, and the live display (spinner, progress) that
// steps aside while other lines are printed.

#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace term {

// What the stream can do, decided once.
struct Capabilities {
    bool is_terminal = false;    // a TTY whose TERM is not "dumb": animation and cursor moves
    bool color = false;          // escape sequences with colours (a terminal without NO_COLOR)
    int width = 80;              // cells per line when no window says otherwise
    bool natural_width = false;  // no width to fit (piped, COLUMNS unset): tables keep their natural width
    int window_fd = -1;          // a terminal whose window is measured each time something is drawn
};

// Reads the capabilities of a file descriptor from the system and environment:
// isatty, TERM, NO_COLOR, the window (measured again at every draw), then COLUMNS, then 80.
Capabilities detect_capabilities(int fd);

// Counts window size changes: the SIGWINCH handler only adds one, like the Ctrl-C one only records it;
// live displays and menus look at the count and draw again at the new width.
void install_resize_handler();
unsigned resize_count();

// Standard input, output or error that the process was started without is held
// on /dev/null, opened so that every use fails: no file opened later can take
// its number (and receive the output), and writes to it are reported as failed.
// Called once, first thing.
void hold_standard_streams();

// Something drawn below the printed lines that must be erased before a print
// and drawn again after it.
class LiveDisplay {
public:
    virtual ~LiveDisplay() = default;
    // Bytes that remove the display from the screen.
    virtual std::string erase() = 0;
    // Bytes that draw it again.
    virtual std::string draw() = 0;
    // Both, the erasure first: it goes by what the last draw put on the screen.
    std::string redraw() {
        std::string out = erase();
        return out + draw();
    }
};

class Terminal {
public:
    // The process's standard output and error, made on first use.
    static Terminal& standard_output();
    static Terminal& standard_error();
    // The controlling terminal (/dev/tty), reading standard input; none when the process has none.
    static Terminal* controlling();

    // A terminal over streams; tests pass string streams.
    Terminal(std::ostream& out, std::istream& in, Capabilities capabilities);

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    const Capabilities& capabilities() const { return m_capabilities; }
    // Cells per line now: the window's width on a terminal, so a resize counts from the next draw.
    int width() const;

    // Whether a write since a stop was requested left the cursor at the start of a line.
    bool line_ended_since_interrupt() const;

    // The errno of the first write that failed (a full disk, a closed pipe), if any did.
    std::optional<int> write_failure() const;

    // Writes whole, under the lock, around the live display.
    void write(std::string_view bytes);

    // For live displays that redraw themselves: the lock, and writes done under it.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_mutex); }
    void write_locked(std::string_view bytes);
    // Writes as they are, without stepping around the live display: for the display drawing itself.
    void write_bare_locked(std::string_view bytes);

    // Makes write() also step around `other`'s live display when both are terminals: standard
    // error shares the screen with standard output's spinner.
    void share_screen_with(Terminal& other) { m_screen_partner = &other; }

    // Sets the live display (nullptr removes it). Call with the lock held.
    void set_live_locked(LiveDisplay* live) { m_live = live; }
    LiveDisplay* live_locked() const { return m_live; }

    std::istream& input() { return *m_in; }
    // File descriptor of the input when it is the real standard input, else -1.
    int input_fd() const { return m_input_fd; }
    // True when questions can use keys: the input is a TTY and this stream is a terminal.
    bool interactive() const;

    // Points this terminal at other streams until the returned guard ends.
    // Tests use it to capture what module consoles print.
    class Redirect {
    public:
        Redirect(Terminal& terminal, std::ostream& out, std::istream& in, Capabilities capabilities);
        ~Redirect();
        Redirect(const Redirect&) = delete;
        Redirect& operator=(const Redirect&) = delete;

    private:
        Terminal& m_terminal;
        std::ostream* m_out;
        std::istream* m_in;
        Capabilities m_capabilities;
        int m_input_fd;
        std::optional<int> m_write_failure;
    };

private:
    Terminal(std::ostream& out, std::istream& in, Capabilities capabilities, int input_fd);

    mutable std::mutex m_mutex;
    std::ostream* m_out;
    std::istream* m_in;
    Capabilities m_capabilities;
    int m_input_fd;
    LiveDisplay* m_live = nullptr;
    Terminal* m_screen_partner = nullptr;
    std::optional<int> m_write_failure;         // under m_mutex
    bool m_line_ended_since_interrupt = false;  // under m_mutex
};

}  // namespace term
