/*
 * Runs a program on a pseudo-terminal made by forkpty and keeps all it writes in one growing
 * buffer. read_some is the only reader: it polls until a deadline, appends what came, and marks
 * the session closed when a read fails at the program's end. wait_for and wait_exit loop over it,
 * and wait_exit or the destructor reap the child.
 */
#include "support/pty.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tarvo_test {

PtySession::PtySession(const std::vector<std::string>& argv, int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    std::vector<char*> args;
    // Built before forking; the child's copy of memory keeps these pointers valid for execv.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    m_pid = forkpty(&m_master, nullptr, nullptr, &size);
    if (m_pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        unsetenv("NO_COLOR");
        unsetenv("COLUMNS");
        execv(args[0], args.data());
        // Reached only when execv fails; 127 is the shell's code for a command that cannot be run,
        // and _exit skips the cleanup copied from the parent.
        _exit(127);
    }
}

PtySession::~PtySession() {
    // WNOHANG reaps a child that has already ended; only a child still running is killed and then
    // waited for.
    if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_master >= 0) close(m_master);
}

void PtySession::type(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t n = write(m_master, keys.data(), keys.size());
        // A write may be partial, so the rest goes in later rounds; any other failure drops the
        // keys not yet sent.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PtySession::resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(m_master, TIOCSWINSZ, &size);
}

void PtySession::signal(int signal) {
    if (m_pid > 0) kill(m_pid, signal);
}

bool PtySession::read_some(std::chrono::steady_clock::time_point deadline) {
    if (m_closed || m_master < 0) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{m_master, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    // A poll cut short by a signal counts as progress, so the caller polls again with the time
    // that is left.
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return false;
    char buffer[4096];
    const ssize_t n = read(m_master, buffer, sizeof buffer);
    if (n <= 0) {
        // EIO: the program ended and the terminal's other side closed.
        if (n < 0 && errno == EINTR) return true;
        m_closed = true;
        return false;
    }
    m_output.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool PtySession::wait_for(std::string_view text, std::size_t from, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_output.find(text, from) == std::string::npos)
        if (!read_some(deadline)) return m_output.find(text, from) != std::string::npos;
    return true;
}

int PtySession::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (read_some(deadline)) {
    }
    // No end was seen before the deadline, so the program is killed and reaped, and -1 is
    // returned.
    if (!m_closed) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return -1;
    }
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarvo_test
