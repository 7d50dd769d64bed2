/*
 * Builds the scenario command table: a group made from its heading, holding list, publish and
 * edit, each declared with its help line and entry.
 */
#include "tarvo_cli/cli/scenario/commands.hpp"

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/kit/command_table.hpp"
#include "tarvo_cli/cli/scenario/internal.hpp"

namespace tarvo_cli::cli::scenario_commands {

std::shared_ptr<CLI::App> cli() {
    auto group = make_group(k_heading);
    declare_list(*group, list);
    declare_publish(*group, publish);
    declare_edit(*group, edit);
    return group;
}

// The declare functions take the entry as a parameter; cli passes in this group's list, publish
// and edit.
void declare_list(CLI::App& group, std::function<void()> entry) {
    command(group, "list", "List all the Scenarios for a Project").callback(std::move(entry));
}

void declare_publish(CLI::App& group, std::function<void()> entry) {
    command(group, "publish", "Interactively build and publish a new Scenario").callback(std::move(entry));
}

void declare_edit(CLI::App& group, std::function<void()> entry) {
    command(group, "edit", "Select a Scenario and interactively edit it").callback(std::move(entry));
}

}  // namespace tarvo_cli::cli::scenario_commands
