#pragma once

// A program run on a pseudo-terminal: what it writes is read back, keys are
// typed into it. Waits are for text to appear, never fixed sleeps.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_test {

class PtySession {
public:
    // Starts `argv` on a new terminal of the given size, with TERM set and NO_COLOR unset.
    explicit PtySession(const std::vector<std::string>& argv, int columns = 80, int rows = 24);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void type(std::string_view keys);

    // Gives the terminal a new size; the program gets SIGWINCH, as when a window is resized.
    void resize(int columns, int rows);

    // Sends `signal` to the program, as another process (a service manager, a closed window) would.
    void signal(int signal);

    // Reads until `text` has appeared in the output after `from` bytes; false on a time-out or
    // when the program ends first.
    bool wait_for(std::string_view text, std::size_t from = 0,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Reads to the end and returns the exit status (-1 on a time-out, after killing the program).
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    const std::string& output() const { return m_output; }

private:
    bool read_some(std::chrono::steady_clock::time_point deadline);

    int m_master = -1;
    pid_t m_pid = -1;
    bool m_closed = false;
    std::string m_output;
};

}  // namespace tarvo_test
