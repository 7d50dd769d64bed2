#include "tarvo_cli/cli/orchestrator_commands.hpp"

#include <utility>

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/command_table.hpp"
#include "tarvo_cli/cli/plugin_checks.hpp"
#include "tarvo_cli/main/orchestrator.hpp"

namespace tarvo_cli::cli::orchestrator_commands {

std::shared_ptr<CLI::App> cli() {
    auto group = make_group("orchestrator");
    declare_new(*group, new_);
    declare_validate(*group, validate);
    return group;
}

void declare_new(CLI::App& group, std::function<void(const plugin_internal::NewArgs& args)> entry) {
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
    const std::string type = plugin_internal::pick_type(types, args.type, "Select a Orchestrator Type:");
    main::orchestrator::create(type, args.name, args.description, args.location);
}

void validate(const std::string& path) {
    plugin_checks::validate_plugin(path, {"orchestrator-teacher", "orchestrator-controller"});
}

}  // namespace tarvo_cli::cli::orchestrator_commands
