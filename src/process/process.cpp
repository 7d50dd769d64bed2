/*
 * Starts child processes with posix_spawn, then feeds, reads and reaps them. Child's constructor
 * sets each standard stream to a pipe, /dev/null or the parent's own, builds an environment with
 * withheld names filtered out, and keeps the parent's pipe ends in m_in, m_out and m_err.
 * communicate and stream_lines poll those ends in 50 ms slices, checking for interrupts, deadlines
 * and, once the child has ended, the output patience; then they close the ends and reap through
 * wait_interruptibly. Once a reap sets m_status, the child counts as not running, so signal, stop
 * and the destructor leave its pid alone.
 */
#include "process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>
#include <thread>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"

// The process's own environment, walked by child_environment when the command inherits it.
extern char** environ;

namespace process {
namespace {

// Bounds each poll and backoff pause, so interrupts and deadlines are seen within about this time.
constexpr auto k_poll_slice = std::chrono::milliseconds(50);

// Shell-style code: a normal exit gives its code, a death by signal gives 128 plus the signal
// (SIGKILL, 9, gives 137), and anything else gives 1.
int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return 1;
}

// Both ends are close-on-exec, so only an end that is dup2'd onto a standard stream reaches the
// child.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw SpawnError(std::string("cannot create a pipe: ") + std::strerror(errno));
        read = fds[0];
        write = fds[1];
    }
};

// tarvo's own secrets, which no child needs: the job's token and the
// controller it reports to. A simulator or an agent that had them could
// report as the job.
constexpr std::string_view k_withheld[] = {"TARVO_JOB_TOKEN", "TARVO_JOB_TOKEN_FILE", "TARVO_CONTROLLER_URL"};
// Addresses of tarvo's that go on without the credentials written into them.
constexpr std::string_view k_addresses[] = {"TARVO_URL_API"};

// `url` without the user-info ("user:password@") before its host.
std::string without_user_info(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const std::size_t host_start = scheme_end + 3;
    // The authority ends at the first path, query or fragment sign after the host start, so an @
    // later in the path is not looked at.
    const std::string_view authority = url.substr(0, url.find_first_of("/?#", host_start));
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos || at < host_start) return std::string(url);
    return std::string(url.substr(0, host_start)).append(url.substr(at + 1));
}

bool among(std::string_view name, std::span<const std::string_view> names) {
    return std::ranges::find(names, name) != names.end();
}

// Inherited entries come first, skipping names that spec.env sets, withheld names and unset_env
// names; every spec.env pair is then added, so an explicit value wins and appears once.
std::vector<std::string> child_environment(const Command& spec) {
    std::vector<std::string> out;
    // With inherit_env false the loop never runs, and the child gets only spec.env.
    for (char** entry = environ; spec.inherit_env && *entry != nullptr; ++entry) {
        const std::string_view item(*entry);
        // An entry without '=' uses its whole text as the name and, unless filtered out, is passed
        // on as it is.
        const std::size_t equals = item.find('=');
        const std::string name(item.substr(0, equals));
        if (spec.env.count(name) != 0 || among(name, k_withheld)) continue;
        bool removed = false;
        for (const std::string& unset : spec.unset_env) removed |= unset == name;
        if (removed) continue;
        // Address variables keep their name but lose any user:password@ in the value.
        if (among(name, k_addresses) && equals != std::string_view::npos)
            out.push_back(name + "=" + without_user_info(item.substr(equals + 1)));
        else
            out.emplace_back(item);
    }
    for (const auto& [name, value] : spec.env) out.push_back(name + "=" + value);
    return out;
}

// The pointers point into `strings`, which must outlive them and not be resized; the trailing null
// ends the array as exec expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Reads what is there; false at end of stream.
bool drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            // A read shorter than the buffer means the pipe is empty for now, which spares a read
            // that would only hit EAGAIN.
            if (static_cast<std::size_t>(n) < sizeof buffer) return true;
            continue;
        }
        // Zero bytes means every writer has closed its end.
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        // Any other error counts as end of stream, so the caller closes the descriptor.
        return false;
    }
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A write to a pipe whose reader is gone fails with EPIPE here instead of
// raising SIGPIPE, which would end this whole process.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t saved;
    // With SIGPIPE blocked on this thread, a write to a pipe with no reader leaves the signal
    // pending instead of delivering it.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
    const ssize_t n = ::write(fd, data, size);
    const int error = errno;
    if (n < 0 && error == EPIPE) {
        const timespec no_wait{};
        // The pending SIGPIPE is taken with a zero timeout before the mask is restored, so it is
        // never delivered once unblocked.
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    // errno is restored after the signal calls, so the caller sees the write's own error.
    errno = error;
    return n;
}

}  // namespace

Child::Child(const Command& spec) {
    if (spec.argv.empty()) throw SpawnError("no command given");
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Destroys the spawn objects on every way out, including a throw from Pipe or posix_spawnp.
    struct Cleanup {
        posix_spawn_file_actions_t* a;
        posix_spawnattr_t* b;
        ~Cleanup() {
            posix_spawn_file_actions_destroy(a);
            posix_spawnattr_destroy(b);
        }
    } cleanup{&actions, &attributes};

    // The child's ends of the pipes, which the parent never uses; they are closed whether or not
    // the spawn succeeds.
    std::vector<int> child_ends;
    // Nothing opened here outlives a failed start.
    struct OpenEnds {
        Child& child;
        std::vector<int>& child_ends;
        bool started = false;
        // On failure the parent's ends are closed too, since a constructor that throws never runs
        // ~Child.
        ~OpenEnds() {
            for (int fd : child_ends) ::close(fd);
            if (started) return;
            child.close_fd(child.m_in);
            child.close_fd(child.m_out);
            child.close_fd(child.m_err);
        }
    } open_ends{*this, child_ends};
    // For stdin the child reads the pipe and the parent writes; for stdout and stderr it is the
    // other way round. Output::inherit adds no action, so the child keeps the parent's stream.
    const auto route = [&](int target, Output mode, int& parent_end) {
        if (mode == Output::capture) {
            Pipe p;
            const int child_end = target == STDIN_FILENO ? p.read : p.write;
            parent_end = target == STDIN_FILENO ? p.write : p.read;
            posix_spawn_file_actions_adddup2(&actions, child_end, target);
            child_ends.push_back(child_end);
        } else if (mode == Output::discard) {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                             target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        }
    };
    route(STDIN_FILENO, spec.pipe_stdin ? Output::capture : Output::discard, m_in);
    route(STDOUT_FILENO, spec.stdout_mode, m_out);
    // File actions run in order, so this dup2 follows stdout's own action: stderr goes wherever
    // stdout goes, and m_err stays -1.
    if (spec.merge_stderr) {
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        route(STDERR_FILENO, spec.stderr_mode, m_err);
    }
    if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());

    // The child starts with no blocked signals and with SIGINT and SIGPIPE at their defaults,
    // whatever this process blocked or ignored.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 makes the child the leader of a new group whose id is its pid, which signal()
    // reaches through -m_pid.
    if (spec.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
        m_group = true;
    }
    posix_spawnattr_setflags(&attributes, flags);

    // Copies, because the argv and envp arrays take non-const char* pointers.
    std::vector<std::string> argv_strings = spec.argv;
    std::vector<std::string> env_strings = child_environment(spec);
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);
    // posix_spawnp returns an error number rather than setting errno, so rc feeds strerror.
    const int rc = posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    if (rc != 0) throw SpawnError("cannot start '" + spec.argv[0] + "': " + std::strerror(rc));
    // Only after a successful spawn do the parent's ends stay open.
    open_ends.started = true;
}

Child::~Child() {
    // A running child gets two seconds after SIGTERM before SIGKILL; a detached one is not
    // signalled, but its pipes are still closed.
    if (running() && !m_detached) stop(std::chrono::seconds(2));
    close_fd(m_in);
    close_fd(m_out);
    close_fd(m_err);
}

// Setting -1 makes a second close do nothing and marks the stream as done for the poll loops.
void Child::close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void Child::signal(int sig) {
    // Nothing is sent after a reap, since the pid could then belong to another process.
    if (!running()) return;
    if (m_group) {
        ::kill(-m_pid, sig);
        // Once is enough for a child still in its group: a handler run twice can deadlock.
        if (::getpgid(m_pid) == m_pid) return;
    }
    ::kill(m_pid, sig);
}

std::optional<int> Child::try_wait() {
    // The first status seen is cached, so a reaped pid is never passed to waitpid again.
    if (m_status) return m_status;
    int raw = 0;
    const pid_t r = ::waitpid(m_pid, &raw, WNOHANG);
    if (r == m_pid) m_status = decode_status(raw);
    // ECHILD means there is nothing left to reap, so the child is taken as ended with status 1.
    if (r < 0 && errno == ECHILD) m_status = 1;
    return m_status;
}

std::optional<int> Child::peek_status() {
    if (m_status) return m_status;
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped; if waitid fails, try_wait may reap it instead.
    if (::waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return try_wait();
    // si_pid stays 0 from the zeroed info when WNOHANG finds that the child has not ended yet.
    if (info.si_pid != m_pid) return std::nullopt;
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

// Ended at t and checked at t+999 ms gives false; checked at t+1000 ms it gives true.
bool Child::output_patience_over(std::optional<std::chrono::steady_clock::time_point>& ended_at) {
    const auto now = std::chrono::steady_clock::now();
    if (!ended_at && peek_status()) ended_at = now;
    return ended_at && now - *ended_at >= k_output_end_patience;
}

int Child::wait() {
    while (!m_status) {
        int raw = 0;
        // EINTR retries the wait; any other failure sets status 1 so that the loop ends.
        const pid_t r = ::waitpid(m_pid, &raw, 0);
        if (r == m_pid)
            m_status = decode_status(raw);
        else if (r < 0 && errno != EINTR)
            m_status = 1;
    }
    return *m_status;
}

int Child::wait_interruptibly(std::chrono::steady_clock::time_point deadline, bool* timed_out) {
    // The pauses go 1, 2, 4, 8, 16, 32, then 50 ms, so a quick child is seen fast and a slow one
    // costs few wakeups.
    auto pause = std::chrono::milliseconds(1);
    while (!try_wait()) {
        // The interrupt is checked first, so Ctrl-C wins over a deadline that has passed.
        if (exits::interrupt_requested()) {
            stop(std::chrono::seconds(2));
            throw exits::Interrupted{};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (timed_out != nullptr) *timed_out = true;
            // A timeout still returns the status of the stopped child.
            return stop(std::chrono::seconds(2));
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, k_poll_slice);
    }
    return *m_status;
}

int Child::stop(std::chrono::milliseconds grace) {
    // An already reaped child is sent nothing, and its cached status is returned.
    if (!running()) return *m_status;
    signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Checked every 10 ms; with a zero grace, SIGKILL follows at once.
    while (std::chrono::steady_clock::now() < deadline) {
        if (try_wait()) return *m_status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    signal(SIGKILL);
    // wait() after SIGKILL reaps, so stop always leaves m_status set.
    return wait();
}

int Child::release_output() {
    const int fd = m_out;
    // The caller now owns the descriptor; ~Child and the poll loops see -1 and leave it alone.
    m_out = -1;
    return fd;
}

Result Child::communicate(std::string_view input, std::optional<std::chrono::milliseconds> timeout) {
    Result result;
    const auto deadline =
        timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
    std::size_t written = 0;
    if (m_in >= 0) set_nonblocking(m_in);
    // Empty input closes stdin at once, so the child reads end of file instead of waiting.
    if (m_in >= 0 && input.empty()) close_fd(m_in);
    if (m_out >= 0) set_nonblocking(m_out);
    if (m_err >= 0) set_nonblocking(m_err);
    std::optional<std::chrono::steady_clock::time_point> ended_at;
    while (m_in >= 0 || m_out >= 0 || m_err >= 0) {
        if (exits::interrupt_requested()) {
            stop(std::chrono::seconds(2));
            throw exits::Interrupted{};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            stop(std::chrono::seconds(2));
            break;
        }
        // A grandchild can hold a pipe open after the child ends; once the patience has passed,
        // what the pipes hold is taken and the loop ends.
        if (output_patience_over(ended_at)) {
            if (m_out >= 0) drain(m_out, result.out);
            if (m_err >= 0) drain(m_err, result.err);
            break;
        }
        pollfd fds[3];
        nfds_t n = 0;
        if (m_in >= 0) fds[n++] = {m_in, POLLOUT, 0};
        if (m_out >= 0) fds[n++] = {m_out, POLLIN, 0};
        if (m_err >= 0) fds[n++] = {m_err, POLLIN, 0};
        const int ready = ::poll(fds, n, static_cast<int>(k_poll_slice.count()));
        // A poll timeout or EINTR just goes round again to redo the checks.
        if (ready <= 0) continue;
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == m_in) {
                const ssize_t w = write_without_sigpipe(m_in, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // stdin closes once all input is written, or when a write fails with anything but
                // EAGAIN or EINTR, such as EPIPE after the child stops reading.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) close_fd(m_in);
            } else if (fds[i].fd == m_out) {
                if (!drain(m_out, result.out)) close_fd(m_out);
            } else if (fds[i].fd == m_err) {
                if (!drain(m_err, result.err)) close_fd(m_err);
            }
        }
    }
    // Ends left open by the timeout or the patience break are closed before the wait.
    close_fd(m_out);
    close_fd(m_err);
    // Output that is not captured (or closed early) still leaves a child to wait for, and the wait
    // must still give way to Ctrl-C and the time-out.
    result.status = wait_interruptibly(deadline, &result.timed_out);
    return result;
}

int Child::stream_lines(const std::function<void(Channel, std::string_view)>& on_line) {
    // One buffer per channel holds the part of a line whose newline has not come yet.
    std::string pending[2];
    const auto emit_lines = [&](Channel channel, bool final) {
        std::string& buffer = pending[channel == Channel::out ? 0 : 1];
        std::size_t start = 0;
        for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1)
            on_line(channel, std::string_view(buffer).substr(start, nl - start));
        // A single erase after the loop moves the unfinished tail to the front for the next read.
        buffer.erase(0, start);
        if (final && !buffer.empty()) {
            on_line(channel, buffer);
            buffer.clear();
        }
    };
    // Nothing is written here, so the child reads end of file at once.
    close_fd(m_in);
    if (m_out >= 0) set_nonblocking(m_out);
    if (m_err >= 0) set_nonblocking(m_err);
    std::optional<std::chrono::steady_clock::time_point> ended_at;
    while (m_out >= 0 || m_err >= 0) {
        if (exits::interrupt_requested()) {
            stop(std::chrono::seconds(2));
            throw exits::Interrupted{};
        }
        if (output_patience_over(ended_at)) {
            for (const Channel channel : {Channel::out, Channel::err}) {
                int& fd = channel == Channel::out ? m_out : m_err;
                if (fd >= 0) drain(fd, pending[channel == Channel::out ? 0 : 1]);
                emit_lines(channel, true);
                close_fd(fd);
            }
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (m_out >= 0) fds[n++] = {m_out, POLLIN, 0};
        if (m_err >= 0) fds[n++] = {m_err, POLLIN, 0};
        if (::poll(fds, n, static_cast<int>(k_poll_slice.count())) <= 0) continue;
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            const bool is_out = fds[i].fd == m_out;
            int& fd = is_out ? m_out : m_err;
            const Channel channel = is_out ? Channel::out : Channel::err;
            const bool open = drain(fd, pending[is_out ? 0 : 1]);
            // A last line without a newline is passed on only when drain reports end of stream.
            emit_lines(channel, !open);
            if (!open) close_fd(fd);
        }
    }
    return wait_interruptibly(std::chrono::steady_clock::time_point::max());
}

Result run(const Command& spec, std::string_view input, std::optional<std::chrono::milliseconds> timeout) {
    Command copy = spec;
    // Stdin is piped only when there is input to send; otherwise the child reads /dev/null.
    copy.pipe_stdin = !input.empty();
    Child child(copy);
    return child.communicate(input, timeout);
}

std::optional<std::filesystem::path> find_executable(std::string_view name) {
    namespace fs = std::filesystem;
    // A name with a slash is checked as the path given, not searched on PATH.
    if (name.find('/') != std::string_view::npos) {
        if (::access(std::string(name).c_str(), X_OK) == 0) return fs::path(name);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    // Without PATH, /usr/bin and /bin are searched.
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty entry, from a leading or doubled colon, means the current directory.
        const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / std::string(name);
        // Directories are skipped because search permission lets them pass the X_OK check.
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace process
