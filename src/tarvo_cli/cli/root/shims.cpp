#include "tarvo_cli/cli/root/shims.hpp"

#include "exits/exits.hpp"
#include "term/panel.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::shims {
namespace {

const term::Style k_bold{.bold = true};

}  // namespace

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
    // Typed words go in as plain text, their control characters made visible.
    const std::string tail = ctx_subcommand.empty() ? std::string() : " " + term::visible(ctx_subcommand);
    term::Text message = term::Text::plain("'" + std::string(old_keyword) + "' has been renamed to '" +
                                           std::string(new_keyword) + "'.\n");
    message.append("Try: ");
    message.append("tarvo " + std::string(new_keyword) + tail, k_bold);
    error_panel(message);
    throw exits::Exit{1};
}

void warn_no_such_command(std::string_view keyword) {
    error_panel(term::Text::plain("No such command '" + term::visible(keyword) + "'."));
    throw exits::Exit{exits::k_usage_status};
}

void check_agent_subcommand(const std::optional<std::string>& subcommand) {
    if (!subcommand || !AGENT_ORCHESTRATION_SUBCOMMANDS().contains(*subcommand)) return;
    term::Text message = term::Text::plain("'tarvo agent " + *subcommand + "'", k_bold);
    message.append(" is no longer valid.\n");
    message.append("Did you mean: ");
    message.append("tarvo orchestration " + *subcommand, k_bold);
    error_panel(message);
    throw exits::Exit{1};
}

}  // namespace tarvo_cli::cli::shims
