/*
 * Registers hidden commands for the retired words skill and selector. Each collects every further
 * word and answers through the shims, with either no-such-command or a renamed failure.
 */
#include "tarvo_cli/cli/root/retired.hpp"

#include "tarvo_cli/cli/kit/command_table.hpp"
#include "tarvo_cli/cli/root/shims.hpp"

namespace tarvo_cli::cli::retired_commands {
namespace {

[[noreturn]] void answer(const char* old_keyword, const char* new_keyword, const std::vector<std::string>& extra_args) {
    // warn_no_such_command never returns, so front is reached only when there is at least one
    // word.
    if (extra_args.empty()) shims::warn_no_such_command(old_keyword);
    shims::warn_deprecated(old_keyword, new_keyword, extra_args.front());
}

// A hidden command that collects every further word and option, in order.
void add_catch_all(CLI::App& cli, const char* word, void (*handler)(const std::vector<std::string>&)) {
    CLI::App* cmd = cli.add_subcommand(word, "");
    // An empty group name keeps the command out of help, and allow_extras lets any words and
    // options through to remaining.
    cmd->group("");
    cmd->allow_extras();
    cmd->callback([cmd, handler] { handler(cmd->remaining()); });
}

}  // namespace

void skill_command(const std::vector<std::string>& extra_args) { answer("skill", "agent", extra_args); }

void selector_command(const std::vector<std::string>& extra_args) { answer("selector", "orchestrator", extra_args); }

void register_deprecated(CLI::App& cli) {
    add_catch_all(cli, "skill", skill_command);
    add_catch_all(cli, "selector", selector_command);
}

}  // namespace tarvo_cli::cli::retired_commands
