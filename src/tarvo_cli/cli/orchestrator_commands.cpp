/*
 * Builds the `orchestrator` command table and its entries, mostly by handing this kind's wording
 * and defaults to the shared plugin_internal and plugin_listing helpers. cli registers new, list,
 * delete, validate and publish, each bound to an entry that tests can replace. The entries resolve
 * a type and create an orchestrator, run folder checks for two orchestrator plugin kinds, list or
 * delete a project's orchestrators, and publish through main::orchestrator::publish.
 */
#include "tarvo_cli/cli/orchestrator_commands.hpp"

#include <utility>

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/command_table.hpp"
#include "tarvo_cli/cli/plugin_checks.hpp"
#include "tarvo_cli/cli/plugin_listing.hpp"
#include "tarvo_cli/main/orchestrator.hpp"

namespace tarvo_cli::cli::orchestrator_commands {
namespace {

// Shared by list and delete, so both describe orchestrators the same way.
const plugin_listing::Kind k_orchestrators{.noun = "Orchestrator",
                                           .logger = "tarvo_cli.cli.orchestrator_commands",
                                           .order = plugin_listing::VersionOrder::as_delivered,
                                           .has_type = true,
                                           .unwrap_type = true,
                                           .unknown_for_empty_name = false};

}  // namespace

std::shared_ptr<CLI::App> cli() {
    // Commands are added in this order, and CLI11 keeps that order when it lists them in help.
    auto group = make_group(k_heading);
    declare_new(*group, new_);
    declare_list(*group, list);
    declare_delete(*group, delete_);
    declare_validate(*group, validate);
    declare_publish(*group, publish);
    return group;
}

void declare_new(CLI::App& group, std::function<void(const plugin_internal::NewArgs& args)> entry) {
    // The braced name and description are this kind's defaults for the shared new command.
    plugin_internal::declare_new(group, "Create a new orchestrator with the given NAME, TYPE, and DESCRIPTION.",
                                 {.name = "my-orchestrator", .description = "My demo orchestrator"}, true,
                                 std::move(entry));
}

void declare_validate(CLI::App& group, std::function<void(const std::string& path)> entry) {
    plugin_internal::declare_validate(group, "Validate an orchestrator before publishing it",
                                      "Path to the orchestrator (positional argument)", std::move(entry));
}

void new_(const plugin_internal::NewArgs& args) {
    const std::vector<std::string>& types = main::orchestrator::get_types();
    // pick_type resolves the type from --type or from a menu with this title.
    const std::string type = plugin_internal::pick_type(types, args.type, "Select a Orchestrator Type:");
    main::orchestrator::create(type, args.name, args.description, args.location);
}

void validate(const std::string& path) {
    // Both orchestrator kinds, teacher and controller, are passed to the shared folder checks.
    plugin_checks::validate_plugin(path, {"orchestrator-teacher", "orchestrator-controller"});
}

void declare_list(CLI::App& group, std::function<void()> entry) {
    command(group, "list", "List all the Orchestrators for a Project").callback(std::move(entry));
}

void declare_delete(CLI::App& group, std::function<void()> entry) {
    command(group, "delete", "Delete a orchestrator from a Project").callback(std::move(entry));
}

// The member pointer lets the shared listing code reach the project's orchestrator collection
// without separate code for each kind.
void list() { plugin_listing::list(&tarvo_api::services::projects::Projects::orchestrators, k_orchestrators); }

void delete_() { plugin_listing::delete_(&tarvo_api::services::projects::Projects::orchestrators, k_orchestrators); }

void declare_publish(CLI::App& group, std::function<void(const std::string& path)> entry) {
    plugin_internal::declare_publish(group, "Publish a Orchestrator and upload it",
                                     "Path to the Orchestrator (positional argument)",
                                     "Path to the Orchestrator (option)", std::move(entry));
}

// The shared publish step runs with this kind's publish function.
void publish(const std::string& path) { plugin_internal::publish(&main::orchestrator::publish, path); }

}  // namespace tarvo_cli::cli::orchestrator_commands
