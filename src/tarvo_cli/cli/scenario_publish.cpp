/*
 * Publishes a new scenario built by main::scenario into a project the user picks, using the
 * platform client from the dataset context, then prints its uuid escaped.
 */
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/scenario_internal.hpp"
#include "tarvo_cli/dataset/context.hpp"
#include "tarvo_cli/main/scenario.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::scenario_commands {

void publish() { _publish(); }

void _publish() {
    const tarvo_api::nocode::APINoCode api = dataset::context::platform();
    const auto project = api.projects.cli_select();
    const auto scenario = main::scenario::publish(project.organizationId, project.id);
    console().print("Scenario published successfully! (uuid: " + term::escape(scenario.id) + ")", {.soft_wrap = true});
}

}  // namespace tarvo_cli::cli::scenario_commands
