/*
 * Edits a scenario the user picks from a new platform client, through the scenario flow, then
 * confirms on the group's console.
 */
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/scenario/internal.hpp"
#include "tarvo_cli/flows/scenario.hpp"
#include "tarvo_cli/platform/context.hpp"

namespace tarvo_cli::cli::scenario_commands {

void edit() { _edit(); }

void _edit() {
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    // The pick yields the organization, the project and the scenario together.
    const auto [organization_id, project_id, scenario] = api.projects.scenarios.cli_select();
    flows::scenario::edit(organization_id, project_id, scenario.id);
    console().print("Scenario updated successfully!");
}

}  // namespace tarvo_cli::cli::scenario_commands
