/*
 * Builds the `perceptor` command table and its entries on the same shared helpers as the other
 * plugin kinds. cli registers new, validate, publish, list and delete. new_ creates a perceptor
 * from name, description and location, with no type. validate runs the folder checks for the
 * single perceptor kind. list and delete reach a project's perceptors through a Projects member
 * pointer, and publish passes main::perceptor::publish to the shared upload step.
 */
#include "tarvo_cli/cli/perceptor_commands.hpp"

#include <utility>

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/command_table.hpp"
#include "tarvo_cli/cli/plugin_checks.hpp"
#include "tarvo_cli/cli/plugin_listing.hpp"
#include "tarvo_cli/main/perceptor.hpp"

namespace tarvo_cli::cli::perceptor_commands {
namespace {

// Used by both list and delete, with has_type and unwrap_type both off.
const plugin_listing::Kind k_perceptors{.noun = "Perceptor",
                                        .logger = "tarvo_cli.cli.perceptor_commands",
                                        .order = plugin_listing::VersionOrder::as_delivered,
                                        .has_type = false,
                                        .unwrap_type = false,
                                        .unknown_for_empty_name = false};

}  // namespace

std::shared_ptr<CLI::App> cli() {
    // The registration order here sets the order in which CLI11 lists the commands.
    auto group = make_group(k_heading);
    declare_new(*group, new_);
    declare_validate(*group, validate);
    declare_publish(*group, publish);
    declare_list(*group, list);
    declare_delete(*group, delete_);
    return group;
}

void declare_new(CLI::App& group, std::function<void(const plugin_internal::NewArgs& args)> entry) {
    // Passes false where the orchestrator table passes true; new_ below reads no type.
    plugin_internal::declare_new(
        group, "Create a new perceptor with the given NAME and DESCRIPTION at the provided location",
        {.name = "my-perceptor",
         .description = "A demo perceptor that calculates the derivative of the incoming value"},
        false, std::move(entry));
}

void declare_validate(CLI::App& group, std::function<void(const std::string& path)> entry) {
    plugin_internal::declare_validate(group, "Validate a perceptor before publishing it",
                                      "Path to the perceptor (positional argument)", std::move(entry));
}

// args.type is never read here; only name, description and location reach create.
void new_(const plugin_internal::NewArgs& args) { main::perceptor::create(args.name, args.description, args.location); }

// Only the "perceptor" kind is passed to the shared folder checks.
void validate(const std::string& path) { plugin_checks::validate_plugin(path, {"perceptor"}); }

void declare_list(CLI::App& group, std::function<void()> entry) {
    command(group, "list", "List all perceptors under a project").callback(std::move(entry));
}

void declare_delete(CLI::App& group, std::function<void()> entry) {
    command(group, "delete", "Delete a perceptor from a project").callback(std::move(entry));
}

// The member pointer selects the project's perceptor collection for the shared listing code.
void list() { plugin_listing::list(&tarvo_api::services::projects::Projects::perceptors, k_perceptors); }

void delete_() { plugin_listing::delete_(&tarvo_api::services::projects::Projects::perceptors, k_perceptors); }

void declare_publish(CLI::App& group, std::function<void(const std::string& path)> entry) {
    plugin_internal::declare_publish(group, "Publish a Perceptor and upload it",
                                     "Path to the Perceptor (positional argument)", "Path to the Perceptor (option)",
                                     std::move(entry));
}

void publish(const std::string& path) { plugin_internal::publish(&main::perceptor::publish, path); }

}  // namespace tarvo_cli::cli::perceptor_commands
