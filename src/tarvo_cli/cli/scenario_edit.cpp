/*
 * Edits a scenario the user picks from the dataset context's platform client, through
 * main::scenario, then confirms on the group's console.
 */
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/scenario_internal.hpp"
#include "tarvo_cli/dataset/context.hpp"
#include "tarvo_cli/main/scenario.hpp"

namespace tarvo_cli::cli::scenario_commands {

void edit() { _edit(); }

void _edit() {
    const tarvo_api::nocode::APINoCode api = dataset::context::platform();
    // The pick yields the organization, the project and the scenario together.
    const auto [organization_id, project_id, scenario] = api.projects.scenarios.cli_select();
    main::scenario::edit(organization_id, project_id, scenario.id);
    console().print("Scenario updated successfully!");
}

}  // namespace tarvo_cli::cli::scenario_commands
