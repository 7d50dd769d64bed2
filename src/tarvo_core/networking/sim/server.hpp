#pragma once

// Serving simulators. SimServer serves any C++ Simulator object over the
// simulator protocol; make_from_sim_path and make_in_process start a
// simulator project (any language) as a child process from the command its
// pyproject.toml declares (see docs/simulator-projects.md).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tarvo_core/networking/sim/project.hpp"
#include "tarvo_core/networking/sim/simulator.hpp"

namespace tarvo_core::networking::sim::server {

// The address could not be served (in use, not a local address).
class ServeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SimServer {
public:
    // `port` 0 picks a free port; port() tells which.
    SimServer(Simulator& simulator, std::string host, int port);
    ~SimServer();  // stops
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Starts answering on background threads. Throws ServeError.
    void start();
    // Blocks until stop() is called from another thread, or Ctrl-C
    // (exits::Interrupted; the server is then stopped).
    void wait();
    // Finishes calls under way for up to `grace`, then cancels the rest.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(1));

    int port() const { return m_port; }
    std::string address() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    std::string m_host;
    int m_port;
};

// Serves until Ctrl-C or SIGTERM (when installed to set the interrupt flag).
void serve(Simulator& simulator, const std::string& host, int port);

// A simulator project started as a child process on demand; what `sim run` serves.
class ProjectServer {
public:
    ProjectServer(project::ServeCommand command, std::string host, int port, Json env_init);
    ~ProjectServer();
    ProjectServer(const ProjectServer&) = delete;
    ProjectServer& operator=(const ProjectServer&) = delete;

    // Starts the project's process, its output on this terminal, and returns
    // when it ends. Throws project::SimProjectError when it cannot start or
    // ends with a failure status, exits::Interrupted on Ctrl-C.
    void start();
    // Terminates the process, waits up to 10 s, then kills it; always reaps.
    void stop();

private:
    project::ServeCommand m_command;
    std::string m_host;
    int m_port;
    Json m_env_init;
    std::unique_ptr<project::SimProcess> m_process;
};

// The server of the project at `path`. Throws project::SimProjectError when
// the project declares no serve command.
std::unique_ptr<ProjectServer> make_from_sim_path(const std::filesystem::path& path, const std::string& host, int port,
                                                  const Json& env_init = Json::object());

// Starts the project at `path` serving on host:port, handing each line of its
// output (standard output and error together) to `on_output`, and returns its
// handle at once. Throws project::SimProjectError.
std::unique_ptr<project::SimProcess> make_in_process(const std::filesystem::path& path, const std::string& host,
                                                     int port, const Json& settings = Json::object(),
                                                     project::OnOutput on_output = {});

}  // namespace tarvo_core::networking::sim::server
