/*
 * Builds the `agent` command table from shared plug-in group data, then adds what only agents
 * have: a `validate` with runtime options, and hidden retired words. k_agent feeds
 * plugin_commands::cli, which declares the five shared words in the order given. Because its
 * declare_validate is set, the shared path-only `validate` is replaced by this file's one. That
 * command's callback gathers the parsed options into ValidateArgs for agent_commands::validate.
 */
#include "tarvo_cli/cli/plugins/agent.hpp"

#include <utility>

#include <CLI/CLI.hpp>

#include "exits/exits.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"
#include "tarvo_cli/cli/plugins/commands.hpp"
#include "tarvo_cli/cli/root/shims.hpp"
#include "tarvo_cli/flows/agent.hpp"

namespace tarvo_cli::cli::agent_commands {
namespace {

using plugin_internal::Word;

// Fits the Group's plain function pointer by binding the agent's `validate` as the entry.
void declare_validate_here(CLI::App& group) { declare_validate(group, validate); }

// Static data, so the references plugin_commands' callbacks keep to it stay valid for the table's
// whole life; validate_help and validate_path_help stay empty because declare_validate replaces
// the shared command.
constexpr plugin_internal::Group k_agent{
    .heading = k_heading,
    .order = {Word::new_, Word::list, Word::delete_, Word::validate, Word::publish},
    .new_help = "Create a new agent with the given NAME, TYPE, and DESCRIPTION.",
    .new_defaults = {.name = "my-agent", .description = "My demo agent"},
    .types = &flows::agent::get_types,
    .type_title = "Select a Agent Type:",
    .create =
        [](const std::string& type, const plugin_internal::NewArgs& args) {
            flows::agent::create(type, args.name, args.description, args.location);
        },
    .declare_validate = &declare_validate_here,
    .validate_help = "",
    .validate_path_help = "",
    .plugin_types = {},
    .list_help = "List all the Agents for a Project",
    .delete_help = "Delete a agent from a Project",
    .service = &tarvo_api::services::projects::Projects::agents,
    .kind = {.noun = "Agent",
             .logger = "tarvo_cli.cli.agent_commands",
             .order = plugin_listing::VersionOrder::whole_numbers,
             .has_type = true,
             .unwrap_type = false,
             .unknown_for_empty_name = true},
    .publish_help = "Publish a Agent and upload it",
    .publish_path_help = "Path to the Agent (positional argument)",
    .publish_path_option_help = "Path to the Agent (option)",
    .publisher = &flows::agent::publish,
};

}  // namespace

std::shared_ptr<CLI::App> cli() {
    auto group = plugin_commands::cli(k_agent);
    declare_retired(*group);
    return group;
}

void declare_validate(CLI::App& group, std::function<void(const ValidateArgs& args)> entry) {
    CLI::App& cmd = command(group, "validate", "Validate an agent before publishing it");
    struct Values {
        std::string path = "./", organization, project, max_steps, log_file;
        bool runtime = false;
    };
    // Shared so the storage CLI11 writes parsed values into outlives this function and stays
    // reachable from the callback.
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
    // Runs after parsing; organization, project and log file go through `given`, so an omitted
    // option stays absent and `validate` can reject a given one without --runtime.
    cmd.callback([=, entry = std::move(entry)] {
        ValidateArgs args{.path = values->path,
                          .runtime = values->runtime,
                          .organization = given(organization, values->organization),
                          .project = given(project, values->project),
                          .log_file = given(log_file, values->log_file)};
        // An omitted --max-steps stays absent and `validate` falls back to its default of 50; a
        // given one is bounded below by 1.
        if (max_steps->count() > 0) args.max_steps = bounded(values->max_steps, "--max-steps", 1);
        entry(args);
    });
}

void declare_retired(CLI::App& group) {
    for (const char* word : {"train", "visualize"}) {
        CLI::App& cmd = command(
            group, word, "Redirects users who attempt the old `tarvo agent " + std::string(word) + "` workflow.");
        // An empty group name hides the command from the help listing while it still runs.
        cmd.group("");
        cmd.callback([word] { shims::check_agent_subcommand(std::string(word)); });
    }
}

}  // namespace tarvo_cli::cli::agent_commands
