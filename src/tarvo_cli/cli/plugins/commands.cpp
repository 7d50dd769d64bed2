/*
 * Turns a Group's data into a command table: cli makes the table from the group heading, and
 * declare adds each Word in the group's order. Each callback forwards to the plugin_internal entry
 * of its word, together with the group.
 */
#include "tarvo_cli/cli/plugins/commands.hpp"

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/kit/command_table.hpp"

namespace tarvo_cli::cli::plugin_commands {

std::shared_ptr<CLI::App> cli(const Group& group) {
    auto table = make_group(group.heading);
    for (const Word word : group.order) declare(*table, group, word);
    return table;
}

void declare(CLI::App& table, const Group& group, Word word) {
    switch (word) {
        case Word::new_:
            // `--type` exists only when the group has a types function.
            plugin_internal::declare_new(
                table, group.new_help, group.new_defaults, group.types != nullptr,
                [&group](const plugin_internal::NewArgs& args) { plugin_internal::new_(group, args); });
            return;
        case Word::list:
            // `list` and `delete` take no options or arguments of their own.
            command(table, "list", group.list_help).callback([&group] { plugin_internal::list(group); });
            return;
        case Word::delete_:
            command(table, "delete", group.delete_help).callback([&group] { plugin_internal::delete_(group); });
            return;
        case Word::validate:
            // A group's own declarer replaces the shared path-only `validate`.
            if (group.declare_validate != nullptr) {
                group.declare_validate(table);
                return;
            }
            plugin_internal::declare_validate(
                table, group.validate_help, group.validate_path_help,
                [&group](const std::string& path) { plugin_internal::validate(group, path); });
            return;
        case Word::publish:
            plugin_internal::declare_publish(
                table, group.publish_help, group.publish_path_help, group.publish_path_option_help,
                [&group](const std::string& path) { plugin_internal::publish(group, path); });
            return;
    }
}

}  // namespace tarvo_cli::cli::plugin_commands
