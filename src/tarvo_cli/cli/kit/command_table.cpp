/*
 * Helpers that build CLI11 command tables in one style: make_group creates a group app, command
 * adds a subcommand to it, and the option helpers bind each argument to a variable the caller
 * owns, which CLI11 fills while parsing. Those variables must outlive the parse, since CLI11
 * writes through references to them. given and given_or_asked read an option's count after
 * parsing, to tell a value typed on the command line from a default left in the variable.
 */
#include "tarvo_cli/cli/kit/command_table.hpp"

#include "term/prompt.hpp"

namespace tarvo_cli::cli {

std::shared_ptr<CLI::App> make_group(const std::string& name, const std::string& help) {
    // CLI11 takes the description first and the name second; require_subcommand(1, 1) makes
    // exactly one command word mandatory, which is also what is_group tests for.
    auto group = std::make_shared<CLI::App>(help, name);
    // Replaces CLI11's default "-h,--help" with "--help" alone.
    group->set_help_flag("--help", "Show this message and exit.");
    group->require_subcommand(1, 1);
    return group;
}

std::shared_ptr<CLI::App> make_group(const GroupHeading& heading) {
    return make_group(std::string(heading.word), std::string(heading.help));
}

bool is_group(const CLI::App& app) { return app.get_require_subcommand_min() > 0; }

CLI::App& command(CLI::App& group, const char* word, std::string_view help) {
    // The subcommand is owned by `group`, so the returned reference stays valid only while the
    // group lives.
    return *group.add_subcommand(word, std::string(help));
}

void positional(CLI::App& cmd, const char* name, std::string& value, std::string_view help) {
    // A name without leading dashes makes CLI11 treat the option as positional.
    cmd.add_option(name, value, std::string(help))->required();
}

CLI::Option* optional_positional(CLI::App& cmd, const char* name, std::string& value, std::string_view help) {
    return cmd.add_option(name, value, std::string(help));
}

CLI::Option* valued(CLI::App& cmd, const char* flag, std::string& value, std::string_view help, const char* type) {
    return cmd.add_option(flag, value, std::string(help))
        ->type_name(type)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* repeated(CLI::App& cmd, const char* flag, std::vector<std::string>& values, std::string_view help,
                      const char* type) {
    // expected(1) and allow_extra_args(false) stop one occurrence from taking the words after it;
    // TakeAll keeps every occurrence, so `--tag a --tag b` fills {"a", "b"}.
    return cmd.add_option(flag, values, std::string(help))
        ->type_name(type)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Option* flag(CLI::App& cmd, const char* on, bool& value, std::string_view help, const char* off) {
    std::string names = on;
    // The "!" prefix names a CLI11 flag that sets the value to false: on "--stream" and off
    // "--no-stream" give "--stream,!--no-stream".
    if (off != nullptr) names += std::string(",!") + off;
    return cmd.add_flag(names, value, std::string(help))->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

std::string given_or_asked(const term::Console& console, const CLI::Option* option, const std::string& value,
                           std::string_view question, std::string_view default_answer) {
    // count() is zero only when the option was not typed, so an explicitly given empty string is
    // returned rather than asked for.
    if (option->count() > 0) return value;
    return term::ask_text(console, question, std::string(default_answer));
}

std::string shown_default(std::string_view help, std::string_view value) {
    std::string text(help);
    // Empty help gives just "[default: x]", without the two leading blanks.
    if (!text.empty()) text += "  ";
    return text + "[default: " + std::string(value) + "]";
}

CLI::Option* flag_pair(CLI::App& cmd, const char* on, const char* off, bool& value, std::string_view help) {
    const std::string_view shown = value ? on : off;
    // substr(2) drops the leading "--": with value false and off "--no-stream" the help shows
    // no-stream as the default, so both names need at least two characters.
    return flag(cmd, on, value, help, off)->default_str(std::string(shown.substr(2)));
}

OptionalText given(const CLI::Option* option, const std::string& value) {
    // Unlike reading the bound string, this tells an omitted option from one given an empty value.
    return option->count() > 0 ? OptionalText(value) : std::nullopt;
}

}  // namespace tarvo_cli::cli
