/*
 * Describes the perceptor command group as one constant Group for plugin_commands::cli. It holds
 * the help texts, the command order new, validate, publish, list, delete, the defaults for new,
 * the one plug-in type validate accepts, the listing service and table kind, and the publisher.
 */
#include "tarvo_cli/cli/plugins/perceptor.hpp"

#include "tarvo_cli/cli/plugins/commands.hpp"
#include "tarvo_cli/flows/perceptor.hpp"

namespace tarvo_cli::cli::perceptor_commands {
namespace {

using plugin_internal::Word;

// Validate accepts only this plug-in type.
constexpr std::string_view k_plugin_types[] = {"perceptor"};

// Perceptors have no types. With types null, new asks for none and create gets an empty type; the
// table has no Type column, and the deletion message names no type.
constexpr plugin_internal::Group k_perceptor{
    .heading = k_heading,
    .order = {Word::new_, Word::validate, Word::publish, Word::list, Word::delete_},
    .new_help = "Create a new perceptor with the given NAME and DESCRIPTION at the provided location",
    .new_defaults = {.name = "my-perceptor",
                     .description = "A demo perceptor that calculates the derivative of the incoming value"},
    .types = nullptr,
    .type_title = "",
    .create =
        [](const std::string&, const plugin_internal::NewArgs& args) {
            // The type argument is ignored, since the perceptor flow takes none.
            flows::perceptor::create(args.name, args.description, args.location);
        },
    .declare_validate = nullptr,
    .validate_help = "Validate a perceptor before publishing it",
    .validate_path_help = "Path to the perceptor (positional argument)",
    .plugin_types = k_plugin_types,
    .list_help = "List all perceptors under a project",
    .delete_help = "Delete a perceptor from a project",
    .service = &tarvo_api::services::projects::Projects::perceptors,
    .kind = {.noun = "Perceptor",
             .logger = "tarvo_cli.cli.perceptor_commands",
             .order = plugin_listing::VersionOrder::as_delivered,
             .has_type = false,
             .unwrap_type = false,
             .unknown_for_empty_name = false},
    .publish_help = "Publish a Perceptor and upload it",
    .publish_path_help = "Path to the Perceptor (positional argument)",
    .publish_path_option_help = "Path to the Perceptor (option)",
    .publisher = &flows::perceptor::publish,
};

}  // namespace

std::shared_ptr<CLI::App> cli() { return plugin_commands::cli(k_perceptor); }

}  // namespace tarvo_cli::cli::perceptor_commands
