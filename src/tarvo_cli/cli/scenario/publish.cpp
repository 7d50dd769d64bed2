/*
 * Publishes a new scenario, built interactively by the scenario flow, into a project the user
 * picks, then prints its uuid.
 */
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/scenario/internal.hpp"
#include "tarvo_cli/flows/scenario.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::scenario_commands {

void publish() { _publish(); }

void _publish() {
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    const auto project = api.projects.cli_select();
    const auto scenario = flows::scenario::publish(project.organizationId, project.id);
    // The uuid is escaped so it prints exactly as given.
    console().print("Scenario published successfully! (uuid: " + term::escape(scenario.id) + ")", {.soft_wrap = true});
}

}  // namespace tarvo_cli::cli::scenario_commands
