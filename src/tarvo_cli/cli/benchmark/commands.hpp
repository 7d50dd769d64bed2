#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tarvo_cli/cli/kit/group_heading.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::benchmark_commands {

// The group word and its help line.
inline constexpr GroupHeading k_heading{"benchmark", ""};

// The `benchmark` command table: protocol.
std::shared_ptr<CLI::App> cli();

struct ProtocolArgs {
    std::string sim_name = "sim-mujoco";
    std::string env_name = "walker2d";
    long long running_time_s = 10;
    std::optional<std::string> sim_address = std::nullopt;
};

void declare_protocol(CLI::App& group, std::function<void(const ProtocolArgs& args)> entry);

}  // namespace tarvo_cli::cli::benchmark_commands
