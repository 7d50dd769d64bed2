#pragma once

// The `docker` command-line tool as a child process: an argument list (never
// a shell string), variables added for one call only (secrets travel there,
// never on the command line), captured output and the exit status. Ctrl-C
// stops the tool and throws exits::Interrupted.

#include <map>
#include <string>
#include <vector>

#include "process/process.hpp"

namespace tarvo_core::containers::docker_command {

// The name looked up on PATH.
inline constexpr const char* k_executable = "docker";

struct Options {
    // Set on top of this process's environment for this call only.
    std::map<std::string, std::string> env = {};
    // capture: read into the result; discard: sent to the null device.
    process::Output output = process::Output::capture;
};

struct Result {
    int status = 0;   // the exit code, or 128 + the signal that ended the tool
    std::string out;  // empty unless captured
    std::string err;
};

// Runs `docker ARGS...` to its end; no time-out. A tool that cannot be
// started at all (not on PATH, not executable) throws process::SpawnError.
Result run(const std::vector<std::string>& args, const Options& options = {});

}  // namespace tarvo_core::containers::docker_command
