/*
 * Builds the `orchestration` command table: cli makes the group, and each declare_ function adds
 * one command wired to its entry. Every declare_ takes the entry as a std::function, so a test can
 * pass a recording entry instead of the real one. Option values live in a shared_ptr captured by
 * the command's callback, because CLI11 writes into them while parsing, after declare_ has
 * returned. The callback then reads them and calls the entry once.
 */
#include "tarvo_cli/cli/orchestration/commands.hpp"

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/kit/command_table.hpp"
#include "term/console.hpp"

namespace tarvo_cli::cli::orchestration_commands {

std::shared_ptr<CLI::App> cli() {
    auto group = make_group(k_heading);
    declare_visualize(*group, visualize);
    declare_train(*group, train);
    declare_new(*group, new_);
    return group;
}

void declare_visualize(CLI::App& group, std::function<void(const std::string& json_path)> entry) {
    CLI::App& cmd = command(group, "visualize", "Visualizes the orchestration from the json file");
    // Starts as ".", which is what the entry receives when --json-path is omitted.
    auto json_path = std::make_shared<std::string>(".");
    valued(cmd, "--json-path", *json_path, "");
    cmd.callback([=, entry = std::move(entry)] { entry(*json_path); });
}

void declare_train(CLI::App& group, std::function<void(const TrainArgs& args)> entry) {
    CLI::App& cmd = command(group, "train", "");
    struct Values {
        std::string orchestration, orchestration_json, cfg;
        bool platform = false;
    };
    auto values = std::make_shared<Values>();
    // The option pointers are kept so the callback can ask whether each option was given, not just
    // read its text.
    const CLI::Option* orchestration = valued(cmd, "--orchestration", values->orchestration, "");
    const CLI::Option* orchestration_json = valued(cmd, "--orchestration-json", values->orchestration_json, "");
    flag(cmd, "--platform", values->platform,
         "Submit the orchestration as a job to the TARVO platform via a connected local compute node");
    const CLI::Option* cfg = valued(cmd, "--cfg", values->cfg,
                                    "Path to a platform job config JSON file (optional — see "
                                    "tarvo_compute/tests/integration/fixtures for the schema)");
    cmd.callback([=, entry = std::move(entry)] {
        // given turns each option that was not typed into nullopt, so an explicit empty --cfg ""
        // still counts as given.
        entry({.orchestration = given(orchestration, values->orchestration),
               .orchestration_json = given(orchestration_json, values->orchestration_json),
               .platform = values->platform,
               .cfg = given(cfg, values->cfg)});
    });
}

void declare_new(CLI::App& group, std::function<void(const NewArgs& args)> entry) {
    CLI::App& cmd = command(group, "new", "Create a new orchestration with the given NAME, TYPE, and DESCRIPTION.");
    struct Values {
        std::string name, type, location;
    };
    auto values = std::make_shared<Values>();
    const CLI::Option* name = valued(cmd, "--name,-n", values->name, "");
    const CLI::Option* type = valued(cmd, "--type,-t", values->type, "");
    const CLI::Option* location = valued(cmd, "--location,-l", values->location, "");
    cmd.callback([=, entry = std::move(entry)] {
        NewArgs args;
        // Name is asked before Location, each only when its option was not typed; the prompts run
        // inside the callback, after a successful parse.
        args.name = given_or_asked(term::Console(), name, values->name, "Name", "my-orchestration");
        args.location = given_or_asked(term::Console(), location, values->location, "Location", "./");
        // The type is never prompted here; a missing or unknown type is left for new_ to resolve.
        args.type = given(type, values->type);
        entry(args);
    });
}

}  // namespace tarvo_cli::cli::orchestration_commands
