#pragma once

// The runtime run of an agent plug-in: the agent project served as a child
// process, driven over the agent protocol (proto/plugin.proto) against a
// simulator reached over the simulator protocol.

#include <chrono>
#include <filesystem>
#include <string>

namespace tarvo_core::networking::plugin::agent_run {

struct Limits {
    std::chrono::milliseconds start = std::chrono::seconds(60);  // until the agent serves
    std::chrono::milliseconds call = std::chrono::seconds(30);   // one call to the agent or the sim
    std::chrono::milliseconds total = std::chrono::minutes(5);   // the whole run
};

// Starts the agent project in `project` (its [tool.tarvo] serve command on a
// free loopback port, in a process group of its own), hands it the spaces of
// the simulator at `sim_address`, and runs `steps` steps: the agent acts on
// each observation, the simulator steps with the action, and the agent gives
// its reward; an ended episode is reset. The agent is always stopped and
// reaped before this returns. Throws validate_util::PluginRunError when the
// agent fails (with the end of its output), exits::Interrupted on Ctrl-C;
// the simulator's own failures come out as its client throws them.
void run(const std::filesystem::path& project, const std::string& sim_address, int steps, const Limits& limits = {});

}  // namespace tarvo_core::networking::plugin::agent_run
