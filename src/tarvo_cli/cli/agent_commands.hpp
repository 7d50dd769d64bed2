#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tarvo_cli/cli/plugin_internal.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::agent_commands {

// The `agent` command table.
std::shared_ptr<CLI::App> cli();

void declare_new(CLI::App& group, std::function<void(const plugin_internal::NewArgs& args)> entry);
// The hidden `train` and `visualize`, which moved to the orchestration group.
void declare_retired(CLI::App& group);

// `agent new`: the type from --type or the menu, then the project.
void new_(const plugin_internal::NewArgs& args);

}  // namespace tarvo_cli::cli::agent_commands
