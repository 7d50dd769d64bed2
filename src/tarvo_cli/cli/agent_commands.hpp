#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tarvo_cli/cli/plugin_internal.hpp"
#include "tarvo_cli/cli/group_heading.hpp"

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

void declare_new(CLI::App& group, std::function<void(const plugin_internal::NewArgs& args)> entry);
void declare_list(CLI::App& group, std::function<void()> entry);
void declare_delete(CLI::App& group, std::function<void()> entry);
void declare_validate(CLI::App& group, std::function<void(const ValidateArgs& args)> entry);
void declare_publish(CLI::App& group, std::function<void(const std::string& path)> entry);
// The hidden `train` and `visualize`, which moved to the orchestration group.
void declare_retired(CLI::App& group);

// `agent new`: the type from --type or the menu, then the project.
void new_(const plugin_internal::NewArgs& args);
// `agent list`: a project's agents.
void list();
// `agent delete`: one agent, picked.
void delete_();
// `agent validate`: the checks, and with --runtime the run against a mock of
// the project's sim and its report.
void validate(const ValidateArgs& args);

// `agent publish`: the folder packed and uploaded into a project, picked.
void publish(const std::string& path);

}  // namespace tarvo_cli::cli::agent_commands
