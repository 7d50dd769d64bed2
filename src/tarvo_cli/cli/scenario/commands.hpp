#pragma once

// The `scenario` group: `list` shows a project's scenarios, `publish` builds
// a new one interactively and `edit` changes one (both through
// tarvo_cli::flows::scenario).

#include <functional>
#include <memory>

#include "tarvo_cli/cli/kit/group_heading.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::scenario_commands {

// The group word and its help line.
inline constexpr GroupHeading k_heading{"scenario", ""};

// The `scenario` command table.
std::shared_ptr<CLI::App> cli();

void declare_list(CLI::App& group, std::function<void()> entry);
void declare_publish(CLI::App& group, std::function<void()> entry);
void declare_edit(CLI::App& group, std::function<void()> entry);

}  // namespace tarvo_cli::cli::scenario_commands
