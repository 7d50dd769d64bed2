#pragma once

// Inside the `benchmark` group: each command's entry and the pieces its tests
// reach.

#include "tarvo_cli/cli/benchmark/commands.hpp"

namespace tarvo_cli::cli::benchmark_commands {

// ---- benchmark protocol

// The module's logger name, which every record of the command carries.
inline constexpr const char* k_logger_name = "tarvo_cli.cli.benchmark_commands";

// Steps a simulator (the one at `sim_address`, else a container started from
// `sim_name`, once it answers) with sampled actions for `running_time_s` seconds and logs the
// number of steps. A failure is logged as an error and the command ends
// normally; a container it started for the run is stopped then.
void protocol(const ProtocolArgs& args);

}  // namespace tarvo_cli::cli::benchmark_commands
