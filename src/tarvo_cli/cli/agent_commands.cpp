#include "tarvo_cli/cli/agent_commands.hpp"

#include <utility>

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/command_table.hpp"
#include "tarvo_cli/cli/shims.hpp"
#include "tarvo_cli/main/agent.hpp"

namespace tarvo_cli::cli::agent_commands {

std::shared_ptr<CLI::App> cli() {
    auto group = make_group("agent");
    declare_new(*group, new_);
    declare_retired(*group);
    return group;
}

void declare_new(CLI::App& group, std::function<void(const plugin_internal::NewArgs& args)> entry) {
    plugin_internal::declare_new(group, "Create a new agent with the given NAME, TYPE, and DESCRIPTION.",
                                 {.name = "my-agent", .description = "My demo agent"}, true, std::move(entry));
}

void declare_retired(CLI::App& group) {
    for (const char* word : {"train", "visualize"}) {
        CLI::App& cmd = command(
            group, word, "Redirects users who attempt the old `tarvo agent " + std::string(word) + "` workflow.");
        cmd.group("");
        cmd.callback([word] { shims::check_agent_subcommand(std::string(word)); });
    }
}

void new_(const plugin_internal::NewArgs& args) {
    const std::vector<std::string>& types = main::agent::get_types();
    const std::string type = plugin_internal::pick_type(types, args.type, "Select a Agent Type:");
    main::agent::create(type, args.name, args.description, args.location);
}

}  // namespace tarvo_cli::cli::agent_commands
