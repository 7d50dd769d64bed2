#pragma once

// The `job` group: the training jobs of the local compute node, stopping a
// platform job, training an orchestration on this machine, and the training
// entry of a cluster job.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tarvo_cli/cli/kit/group_heading.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::job_commands {

using OptionalText = std::optional<std::string>;

// The group word and its help line.
inline constexpr GroupHeading k_heading{"job", ""};

// The `job` command table.
std::shared_ptr<CLI::App> cli();

void declare_list(CLI::App& group, std::function<void()> entry);
void declare_stop(CLI::App& group, std::function<void(const std::string& job_id)> entry);
void declare_submit(
    CLI::App& group,
    std::function<void(const OptionalText& orchestration, const OptionalText& orchestration_json)> entry);

struct StartArgs {
    OptionalText job_id = std::nullopt;
    OptionalText k8s_id = std::nullopt;
    std::string json_path = ".";
    bool resume = false;
};
void declare_start(CLI::App& group, std::function<void(const StartArgs& args)> entry);

// Entries.
void list();
void stop(const std::string& job_id);
// Trains one orchestration on this machine: `orchestration` is an
// orchestration JSON file, `orchestration_json` a wrapper file
// ({"orchestration": ..., "trainer": ...}); exactly one is given.
void submit(const OptionalText& orchestration, const OptionalText& orchestration_json);
// Runs the training of a cluster job (the training entry of tarvo_cli/k8s).
void start(const StartArgs& args);

}  // namespace tarvo_cli::cli::job_commands
