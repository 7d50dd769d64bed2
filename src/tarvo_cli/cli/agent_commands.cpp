/*
 * Declares the `agent` command group for CLI11 together with the functions that run its commands.
 * cli() mounts each declare_* with this module's entry, so a different entry can be bound to the
 * same table. Each declare_* binds options to storage that its callback later turns into an args
 * value for the entry. list and delete_ go through plugin_listing with the shared k_agents
 * settings, and new_ and publish go through plugin_internal.
 */
#include "tarvo_cli/cli/agent_commands.hpp"

#include <utility>

#include <CLI/CLI.hpp>

#include "exits/exits.hpp"
#include "tarvo_cli/cli/command_table.hpp"
#include "tarvo_cli/cli/plugin_listing.hpp"
#include "tarvo_cli/cli/shims.hpp"
#include "tarvo_cli/main/agent.hpp"

namespace tarvo_cli::cli::agent_commands {
namespace {

// One set of listing settings is shared by list and delete_, so both treat agents the same way.
const plugin_listing::Kind k_agents{.noun = "Agent",
                                    .logger = "tarvo_cli.cli.agent_commands",
                                    .order = plugin_listing::VersionOrder::whole_numbers,
                                    .has_type = true,
                                    .unwrap_type = false,
                                    .unknown_for_empty_name = true};

}  // namespace

std::shared_ptr<CLI::App> cli() {
    auto group = make_group(k_heading);
    declare_new(*group, new_);
    declare_list(*group, list);
    declare_delete(*group, delete_);
    declare_validate(*group, validate);
    declare_publish(*group, publish);
    declare_retired(*group);
    return group;
}

void declare_new(CLI::App& group, std::function<void(const plugin_internal::NewArgs& args)> entry) {
    plugin_internal::declare_new(group, "Create a new agent with the given NAME, TYPE, and DESCRIPTION.",
                                 {.name = "my-agent", .description = "My demo agent"}, true, std::move(entry));
}

void declare_list(CLI::App& group, std::function<void()> entry) {
    command(group, "list", "List all the Agents for a Project").callback(std::move(entry));
}

void declare_delete(CLI::App& group, std::function<void()> entry) {
    command(group, "delete", "Delete a agent from a Project").callback(std::move(entry));
}

void declare_validate(CLI::App& group, std::function<void(const ValidateArgs& args)> entry) {
    CLI::App& cmd = command(group, "validate", "Validate an agent before publishing it");
    struct Values {
        std::string path = "./", organization, project, max_steps, log_file;
        bool runtime = false;
    };
    // The storage is shared so that the callback, which outlives this function, still reads what
    // CLI11 writes into it during parsing.
    auto values = std::make_shared<Values>();
    optional_positional(cmd, "path", values->path, "Path to the agent (positional argument)");
    flag(cmd, "--runtime,-r", values->runtime,
         "Also run the agent against a mock of the project's sim, built from its mappings");
    const CLI::Option* organization =
        valued(cmd, "--organization,-o", values->organization, "Organization of the project, prompts when omitted");
    const CLI::Option* project =
        valued(cmd, "--project,-p", values->project, "Project whose sim to mock, prompts when omitted");
    const CLI::Option* max_steps = valued(cmd, "--max-steps", values->max_steps,
                                          "Steps to run with --runtime  [default: 50]  [x>=1]", "INTEGER RANGE");
    const CLI::Option* log_file =
        valued(cmd, "--log-file", values->log_file,
               "Where to write the full report of --runtime (Markdown), defaults to a new file in ~/.tarvo/logs");
    // The callback captures the storage and the option pointers by value. path and runtime are
    // passed as parsed, defaulting to "./" and false.
    cmd.callback([=, entry = std::move(entry)] {
        ValidateArgs args{.path = values->path,
                          .runtime = values->runtime,
                          .organization = given(organization, values->organization),
                          .project = given(project, values->project),
                          .log_file = given(log_file, values->log_file)};
        // max_steps is parsed only when the option appeared on the command line; bounded checks it
        // against a lower bound of 1. Otherwise it stays unset.
        if (max_steps->count() > 0) args.max_steps = bounded(values->max_steps, "--max-steps", 1);
        entry(args);
    });
}

void declare_retired(CLI::App& group) {
    for (const char* word : {"train", "visualize"}) {
        CLI::App& cmd = command(
            group, word, "Redirects users who attempt the old `tarvo agent " + std::string(word) + "` workflow.");
        // An empty group keeps the command out of help listings, because help_screen skips
        // commands whose group is empty.
        cmd.group("");
        // `word` points to a string literal, so the captured pointer stays valid for every later
        // call.
        cmd.callback([word] { shims::check_agent_subcommand(std::string(word)); });
    }
}

void new_(const plugin_internal::NewArgs& args) {
    const std::vector<std::string>& types = main::agent::get_types();
    // The type comes from args.type or from a menu over the listed types, whichever pick_type
    // settles on.
    const std::string type = plugin_internal::pick_type(types, args.type, "Select a Agent Type:");
    main::agent::create(type, args.name, args.description, args.location);
}

void list() { plugin_listing::list(&tarvo_api::services::projects::Projects::agents, k_agents); }

void delete_() { plugin_listing::delete_(&tarvo_api::services::projects::Projects::agents, k_agents); }

void declare_publish(CLI::App& group, std::function<void(const std::string& path)> entry) {
    plugin_internal::declare_publish(group, "Publish a Agent and upload it", "Path to the Agent (positional argument)",
                                     "Path to the Agent (option)", std::move(entry));
}

// The generic publish flow is given main::agent::publish as the step that does the agent-specific
// work.
void publish(const std::string& path) { plugin_internal::publish(&main::agent::publish, path); }

}  // namespace tarvo_cli::cli::agent_commands
