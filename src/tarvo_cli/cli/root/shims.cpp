/*
 * Builds the usage-error answers for old command words: error panels on standard error, and throws
 * that end the command. The console and the word set are function-local statics, made once on
 * first use.
 */
#include "tarvo_cli/cli/root/shims.hpp"

#include "exits/exits.hpp"
#include "term/panel.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::shims {

const term::Console& console() {
    static const term::Console err(term::Stream::err);
    return err;
}

const std::set<std::string, std::less<>>& AGENT_ORCHESTRATION_SUBCOMMANDS() {
    static const std::set<std::string, std::less<>> words{"train", "visualize"};
    return words;
}

void error_panel(const term::Text& message) {
    console().print(
        term::Panel(message, {.title = "Error", .title_justify = term::Justify::left, .border_style = "red"}));
}

void warn_deprecated(std::string_view old_keyword, std::string_view new_keyword, std::string_view ctx_subcommand) {
    // Typed words are escaped: they print as typed, their control characters made visible.
    const std::string tail = ctx_subcommand.empty() ? std::string() : " " + std::string(ctx_subcommand);
    throw exits::Failure{
        .message =
            term::escape("'" + std::string(old_keyword) + "' has been renamed to '" + std::string(new_keyword) + "'."),
        .channel = exits::Channel::panel,
        .notes = {"Try: [bold]" + term::escape("tarvo " + std::string(new_keyword) + tail) + "[/bold]"}};
}

void warn_no_such_command(std::string_view keyword) {
    // The panel is printed before the throw, since the exit carries only the usage status.
    error_panel(term::Text::plain("No such command '" + term::visible(keyword) + "'."));
    throw exits::Exit{exits::k_usage_status};
}

void check_agent_subcommand(const std::optional<std::string>& subcommand) {
    if (!subcommand || !AGENT_ORCHESTRATION_SUBCOMMANDS().contains(*subcommand)) return;
    // Example: train gives a failure about 'tarvo agent train' that suggests tarvo orchestration
    // train.
    throw exits::Failure{
        .message = "[bold]" + term::escape("'tarvo agent " + *subcommand + "'") + "[/bold] is no longer valid.",
        .channel = exits::Channel::panel,
        .notes = {"Did you mean: [bold]" + term::escape("tarvo orchestration " + *subcommand) + "[/bold]"}};
}

}  // namespace tarvo_cli::cli::shims
