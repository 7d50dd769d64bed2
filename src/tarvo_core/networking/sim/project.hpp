#pragma once

// Simulator projects: a folder whose pyproject.toml declares, under
// [tool.tarvo], the command that serves the simulator on a host and port.
// SimProcess is one such command running as a child process.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "process/line_reader.hpp"
#include "tarvo_core/networking/sim/simulator.hpp"

namespace process {
class Child;
}

namespace tarvo_core::networking::sim::project {

// The project cannot be served: no pyproject.toml, no serve command, or the
// command cannot start. The text is meant for the user.
class SimProjectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The serve command of a project, with "{host}" and "{port}" still in it.
struct ServeCommand {
    std::filesystem::path project;  // the folder; the command runs in it
    std::vector<std::string> argv;
};

// Reads [tool.tarvo] serve from the project's pyproject.toml. Throws SimProjectError.
ServeCommand read_serve_command(const std::filesystem::path& project);

// The argument list for host and port: every "{host}" and "{port}" replaced.
std::vector<std::string> expand(const std::vector<std::string>& argv, std::string_view host, int port);

// The variables a served simulator finds in its environment.
std::map<std::string, std::string> serve_environment(std::string_view host, int port, const Json& env_init);

// Called on the process's reader thread, once per line, in order. What it
// touches must be guarded, or read only once returncode() or stop() gave the
// exit status.
using OnOutput = process::LineReader::OnLine;

class SimProcess {
public:
    // Starts the command. Throws SimProjectError when it cannot be started.
    SimProcess(const ServeCommand& command, std::string_view host, int port, const Json& env_init, OnOutput on_output);
    ~SimProcess();  // stop()s a process still running
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    pid_t pid() const;
    // The exit status once the process ended (128 + the signal when one ended
    // it), and by then its output has been handed over to its end. The
    // process is reaped only by stop() (or when the handle goes).
    std::optional<int> returncode();
    void terminate();  // SIGTERM to the process and its group
    void kill();       // SIGKILL to the process and its group
    // The exit status, or nothing when `timeout` passed first (no timeout:
    // until it ends). Throws exits::Interrupted on Ctrl-C.
    std::optional<int> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // terminate(), up to `grace` for the process to end, then kill(), which
    // also ends what is left of its group; always reaps and delivers the last
    // output before returning the process's exit status.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

private:
    // Reads the output of the ended process to its end.
    void finish_output();

    std::unique_ptr<process::Child> m_child;
    std::unique_ptr<process::LineReader> m_output;
};

}  // namespace tarvo_core::networking::sim::project
