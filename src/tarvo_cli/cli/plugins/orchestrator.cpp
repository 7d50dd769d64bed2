/*
 * Describes the orchestrator command group as one constant Group, which plugin_commands::cli turns
 * into its command table. The Group holds the help texts, the command order, the defaults for new,
 * the type flow, the plug-in types validate accepts, the listing service and table kind, and the
 * publisher.
 */
#include "tarvo_cli/cli/plugins/orchestrator.hpp"

#include "tarvo_cli/cli/plugins/commands.hpp"
#include "tarvo_cli/flows/orchestrator.hpp"

namespace tarvo_cli::cli::orchestrator_commands {
namespace {

using plugin_internal::Word;

// The plug-in types a validated orchestrator may declare; validate passes them on as strings.
constexpr std::string_view k_plugin_types[] = {"orchestrator-teacher", "orchestrator-controller"};

// Orchestrators have types. New asks for one from get_types under type_title, the table has a Type
// column showing each type's value, and versions keep the order delivered.
constexpr plugin_internal::Group k_orchestrator{
    .heading = k_heading,
    .order = {Word::new_, Word::list, Word::delete_, Word::validate, Word::publish},
    .new_help = "Create a new orchestrator with the given NAME, TYPE, and DESCRIPTION.",
    .new_defaults = {.name = "my-orchestrator", .description = "My demo orchestrator"},
    .types = &flows::orchestrator::get_types,
    .type_title = "Select a Orchestrator Type:",
    .create =
        [](const std::string& type, const plugin_internal::NewArgs& args) {
            // The chosen type goes first, ahead of the name, description and location from
            // NewArgs.
            flows::orchestrator::create(type, args.name, args.description, args.location);
        },
    .declare_validate = nullptr,
    .validate_help = "Validate an orchestrator before publishing it",
    .validate_path_help = "Path to the orchestrator (positional argument)",
    .plugin_types = k_plugin_types,
    .list_help = "List all the Orchestrators for a Project",
    .delete_help = "Delete a orchestrator from a Project",
    .service = &tarvo_api::services::projects::Projects::orchestrators,
    .kind = {.noun = "Orchestrator",
             .logger = "tarvo_cli.cli.orchestrator_commands",
             .order = plugin_listing::VersionOrder::as_delivered,
             .has_type = true,
             .unwrap_type = true,
             .unknown_for_empty_name = false},
    .publish_help = "Publish a Orchestrator and upload it",
    .publish_path_help = "Path to the Orchestrator (positional argument)",
    .publish_path_option_help = "Path to the Orchestrator (option)",
    .publisher = &flows::orchestrator::publish,
};

}  // namespace

std::shared_ptr<CLI::App> cli() { return plugin_commands::cli(k_orchestrator); }

}  // namespace tarvo_cli::cli::orchestrator_commands
