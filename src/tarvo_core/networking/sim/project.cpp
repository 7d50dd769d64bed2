/*
 * Reads a sim project's serve command from pyproject.toml, fills in host and port, and runs the
 * command as a child process through process::Child. The child finds the host, port and env_init
 * in its environment variables. When an output callback is given, its stdout and stderr are merged
 * into one pipe, and a process::LineReader hands that output over line by line. returncode() and
 * wait() only peek at the exit status; reaping is left to stop(), which signals the process group,
 * waits out the grace, kills and reaps.
 */
#include "tarvo_core/networking/sim/project.hpp"

#include <signal.h>

#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "exits/interrupt.hpp"
#include "process/process.hpp"
#include "tarvo_core/networking/serializer_json.hpp"

namespace tarvo_core::networking::sim::project {
namespace {

constexpr auto k_wait_slice = std::chrono::milliseconds(10);

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // pattern is not expanded again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

ServeCommand read_serve_command(const std::filesystem::path& project) {
    const std::filesystem::path file = project / "pyproject.toml";
    std::error_code ec;
    // The error_code overload reports a file that cannot be checked as missing instead of throwing
    // a filesystem error.
    if (!std::filesystem::is_regular_file(file, ec))
        throw SimProjectError("No pyproject.toml in '" + project.string() + "'; is it a sim project?");
    toml::table table;
    try {
        table = toml::parse_file(file.string());
    } catch (const toml::parse_error& e) {
        std::ostringstream where;
        where << e.source().begin;
        throw SimProjectError("Can't read '" + file.string() + "' (" + std::string(e.description()) + " at " +
                              where.str() + ")");
    }
    const toml::node* serve = table.at_path("tool.tarvo.serve").node();
    if (serve == nullptr)
        throw SimProjectError("'" + file.string() +
                              "' declares no serve command; add [tool.tarvo] serve = [\"python\", \"main.py\", "
                              "\"--host\", \"{host}\", \"--port\", \"{port}\"]");
    // A serve value that is not an array leaves argv empty and so falls through to the same error
    // below.
    const toml::array* items = serve->as_array();
    ServeCommand command{project, {}};
    if (items != nullptr) {
        for (const toml::node& item : *items) {
            const auto text = item.value<std::string>();
            // Any element that is not text rejects the whole list: ["python", 3] clears argv,
            // which then fails the emptiness check.
            if (!text || !item.is_string()) {
                command.argv.clear();
                break;
            }
            command.argv.push_back(*text);
        }
    }
    if (command.argv.empty() || command.argv.front().empty())
        throw SimProjectError("[tool.tarvo] serve in '" + file.string() +
                              "' must be a non-empty list of texts: the program and its arguments");
    return command;
}

std::vector<std::string> expand(const std::vector<std::string>& argv, std::string_view host, int port) {
    // Works on a copy of argv; for port 5000, "--port={port}" becomes "--port=5000".
    std::vector<std::string> out = argv;
    const std::string port_text = std::to_string(port);
    for (std::string& arg : out) {
        replace_all(arg, "{host}", host);
        replace_all(arg, "{port}", port_text);
    }
    return out;
}

std::map<std::string, std::string> serve_environment(std::string_view host, int port, const Json& env_init) {
    return {
        {"TARVO_SIM_HOST", std::string(host)},
        {"TARVO_SIM_PORT", std::to_string(port)},
        {"TARVO_SIM_ENV_INIT", serializer_json::compact(env_init)},
        // Python simulators would otherwise hold their output back in a pipe.
        {"PYTHONUNBUFFERED", "1"},
    };
}

SimProcess::SimProcess(const ServeCommand& command, std::string_view host, int port, const Json& env_init,
                       OnOutput on_output) {
    process::Command spec;
    spec.argv = expand(command.argv, host, port);
    spec.env = serve_environment(host, port, env_init);
    spec.cwd = command.project;
    // With a callback, stdout and stderr share one captured pipe; without one, both are inherited
    // from this process.
    spec.stdout_mode = on_output ? process::Output::capture : process::Output::inherit;
    spec.stderr_mode = spec.stdout_mode;
    spec.merge_stderr = static_cast<bool>(on_output);
    try {
        m_child = std::make_unique<process::Child>(spec);
    } catch (const process::SpawnError& e) {
        // Spawn failures are rewrapped as SimProjectError, the one error type this module throws
        // for a project that cannot be served.
        throw SimProjectError("Can't start the sim's serve command in '" + command.project.string() + "': " + e.what());
    }
    // The reader takes the pipe over from the child and calls on_output on its own thread.
    if (on_output) m_output = std::make_unique<process::LineReader>(m_child->release_output(), std::move(on_output));
}

SimProcess::~SimProcess() {
    // A handle dropped while its child still runs stops the child with a two-second grace.
    if (m_child->running()) stop(std::chrono::seconds(2));
}

pid_t SimProcess::pid() const { return m_child->pid(); }

std::optional<int> SimProcess::returncode() {
    // Not reaped: stop() can then still end what it left in its group.
    const std::optional<int> status = m_child->peek_status();
    // Its last lines may still be in the pipe, or on their way from what it
    // started: whoever is told of the end shows them.
    if (status) finish_output();
    return status;
}

void SimProcess::terminate() { m_child->send_signal(SIGTERM); }

void SimProcess::kill() { m_child->send_signal(SIGKILL); }

std::optional<int> SimProcess::wait(std::optional<std::chrono::milliseconds> timeout) {
    // No timeout means a deadline at the clock's maximum, so the loop ends only when the process
    // exits or on Ctrl-C.
    const auto deadline =
        timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
    for (;;) {
        if (const auto status = returncode()) return status;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Polls every 10 ms; the interruptible sleep is what lets Ctrl-C end the wait.
        exits::interruptible_sleep(k_wait_slice);
    }
}

int SimProcess::stop(std::chrono::milliseconds grace) {
    // The bounded wait must not be cut short by Ctrl-C: stop() is the clean-up.
    if (m_child->running()) {
        terminate();
        const auto deadline = std::chrono::steady_clock::now() + grace;
        // Uses a plain sleep rather than the interruptible one, so a pending Ctrl-C cannot skip
        // the grace period.
        while (!m_child->peek_status() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(k_wait_slice);
        // Whatever of its group outlived it (a server it started and left,
        // a helper that ignores SIGTERM) ends with it; then it is reaped.
        kill();
        m_child->wait();
    }
    finish_output();
    return *m_child->try_wait();
}

void SimProcess::finish_output() {
    if (m_output) m_output->finish();
}

}  // namespace tarvo_core::networking::sim::project
