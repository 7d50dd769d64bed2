#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tarvo_cli/cli/kit/group_heading.hpp"
#include "tarvo_cli/cli/kit/option_values.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::agent_commands {

// The group word and its help line.
inline constexpr GroupHeading k_heading{"agent", ""};

// The `agent` command table.
std::shared_ptr<CLI::App> cli();

struct ValidateArgs {
    std::string path = "./";
    bool runtime = false;
    OptionalText organization;
    OptionalText project;
    std::optional<long long> max_steps;  // at least 1
    OptionalText log_file;
};

// `new`, `list`, `delete` and `publish` are the plug-in groups' own
// (plugin_commands); `validate` is the agent's.
void declare_validate(CLI::App& group, std::function<void(const ValidateArgs& args)> entry);
// The hidden `train` and `visualize`, which moved to the orchestration group.
void declare_retired(CLI::App& group);

// `agent validate`: the checks, and with --runtime the run against a mock of
// the project's sim and its report.
void validate(const ValidateArgs& args);

}  // namespace tarvo_cli::cli::agent_commands
