#pragma once

// Child processes started with posix_spawn: an argument list (never a shell
// string), environment additions per call, both output pipes read together
// so neither can fill up and deadlock, and a stop that always reaps.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace process {

// Where a child's output goes.
enum class Output {
    capture,  // read by the parent
    inherit,  // the parent's own stream
    discard,  // /dev/null
};

struct Command {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH
    // false starts from an empty environment instead of this process's.
    // What is inherited leaves out tarvo's own secrets: the job's token and
    // its file, the job controller's address, credentials in the API address.
    bool inherit_env = true;
    // Variables set on top of this process's environment.
    std::map<std::string, std::string> env = {};
    // Variables removed from the inherited environment.
    std::vector<std::string> unset_env = {};
    std::optional<std::filesystem::path> cwd = std::nullopt;
    bool pipe_stdin = false;  // else the child reads /dev/null
    Output stdout_mode = Output::capture;
    Output stderr_mode = Output::capture;
    bool merge_stderr = false;  // standard error joins standard output
    // A group of its own, so a stop reaches the child's own children and the
    // terminal's Ctrl-C reaches only us.
    bool own_process_group = true;
};

// The child could not be started (command not found, not executable, ...).
class SpawnError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Result {
    int status = 0;  // the exit code, or 128 + the signal that ended it
    std::string out;
    std::string err;
    bool timed_out = false;
};

enum class Channel { out, err };

// How long the output of a process that ended may still take to reach its
// end: what it started can hold the pipe open and write on, and a loaded
// machine runs the reader late.
inline constexpr std::chrono::milliseconds k_output_end_patience{1000};

class Child {
public:
    explicit Child(const Command& spec);
    ~Child();  // stops and reaps a child that is still running

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }

    // Writes `input` to standard input (when piped), reads both outputs until
    // they close or `timeout` passes (then the child is stopped), and waits.
    // Once the child has ended, its outputs are read for k_output_end_patience
    // at most. An interrupt stops the child and throws exits::Interrupted.
    Result communicate(std::string_view input = {}, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Reads the captured outputs until both close (or, once the child has
    // ended, k_output_end_patience has passed), handing each complete line
    // (without its newline) to `on_line`; then waits and returns the status.
    // Honours interrupts like communicate().
    int stream_lines(const std::function<void(Channel, std::string_view)>& on_line);

    // The exit status if the child has ended, without blocking.
    std::optional<int> try_wait();
    // The same without reaping it: until it is reaped, the ended child keeps
    // its group's id from being reused, so a stop still reaches what it left.
    std::optional<int> peek_status();
    int wait();

    // SIGTERM, up to `grace` for it to end, then SIGKILL; always reaps.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

    // Sends a signal to the child (and its group) while it has not been reaped.
    void send_signal(int sig) { signal(sig); }

    // Hands the captured standard output (standard error too when merged) to
    // the caller, who reads and closes it, so that a thread of its own can read
    // while this thread waits; -1 when it is not captured.
    int release_output();

    bool running() const { return !m_status.has_value(); }

    // Lets the child run on when this object ends (a browser, say): it is
    // then neither stopped nor waited for.
    void detach() { m_detached = true; }

private:
    // Waits for the end in short pauses: Ctrl-C stops the child and throws exits::Interrupted; past
    // `deadline` the child is stopped and `timed_out` set.
    int wait_interruptibly(std::chrono::steady_clock::time_point deadline, bool* timed_out = nullptr);
    // Whether to read the outputs no longer: the child ended (when, `ended_at`
    // keeps) and k_output_end_patience has passed since.
    bool output_patience_over(std::optional<std::chrono::steady_clock::time_point>& ended_at);
    void close_fd(int& fd);
    void signal(int sig);

    pid_t m_pid = -1;
    bool m_group = false;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::optional<int> m_status;
    bool m_detached = false;
};

// Runs a command to completion with its output captured.
Result run(const Command& spec, std::string_view input = {},
           std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// The executable's path when `name` is found on PATH (or is a path that exists).
std::optional<std::filesystem::path> find_executable(std::string_view name);

}  // namespace process
