/*
 * Builds the guidance command group and declares its three commands on it. Each declaration parses
 * its options into shared storage and calls the entry it was given from the command's callback.
 * cli wires the declarations to the group's own new_, publish and list.
 */
#include "tarvo_cli/cli/guidance/commands.hpp"

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/guidance/internal.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"

namespace tarvo_cli::cli::guidance_commands {

std::shared_ptr<CLI::App> cli() {
    auto group = make_group(k_heading);
    declare_new(*group, new_);
    declare_publish(*group, publish);
    declare_list(*group, list);
    return group;
}

void declare_new(
    CLI::App& group,
    std::function<void(const std::string& name, const std::string& type, const std::string& location)> entry) {
    CLI::App& cmd =
        command(group, "new", "Create a new guidance item directory (guidance.json, and reward.py for a reward)");
    struct Values {
        std::string name, type, location;
    };
    // The option values live in a shared_ptr because the callback runs after this function has
    // returned. The options write through it, and the copy captured in the lambda keeps the
    // storage alive.
    auto values = std::make_shared<Values>();
    const CLI::Option* name = valued(cmd, "--name,-n", values->name, "");
    const CLI::Option* type = valued(cmd, "--type,-t", values->type, "");
    const CLI::Option* location = valued(cmd, "--location,-l", values->location, "");
    // All three values are settled through given_or_asked, each with its option, prompt label and
    // default, before the entry runs. The entry therefore always receives three final strings.
    cmd.callback([=, entry = std::move(entry)] {
        // Asked in this order, before anything is made; the type as typed (only `create` judges it).
        const std::string chosen_name = given_or_asked(console(), name, values->name, "Name", "my-guidance");
        const std::string chosen_type = given_or_asked(
            console(), type, values->type, "Type (goal, constraint, successCriteria, reward)", "constraint");
        const std::string chosen_location = given_or_asked(console(), location, values->location, "Location", "./");
        entry(chosen_name, chosen_type, chosen_location);
    });
}

void declare_publish(CLI::App& group,
                     std::function<void(const std::string& path, const OptionalText& path_option)> entry) {
    CLI::App& cmd = command(
        group, "publish",
        "Publish a guidance item to a project's guidance library (updates the item with the same name and type)");
    struct Values {
        // The positional path falls back to "./". The --path value reaches the entry separately,
        // as an OptionalText built by given, and the entry decides which of the two it uses.
        std::string path = "./", path_option;
    };
    auto values = std::make_shared<Values>();
    optional_positional(cmd, "path", values->path, "Path to the guidance item (positional argument)");
    const CLI::Option* path_option =
        valued(cmd, "--path,-p", values->path_option, "Path to the guidance item (option)");
    cmd.callback([=, entry = std::move(entry)] { entry(values->path, given(path_option, values->path_option)); });
}

void declare_list(CLI::App& group, std::function<void()> entry) {
    CLI::App& cmd = command(group, "list", "List the guidance items in a project");
    // list takes no options, so its callback only calls the entry.
    cmd.callback([entry = std::move(entry)] { entry(); });
}

}  // namespace tarvo_cli::cli::guidance_commands
