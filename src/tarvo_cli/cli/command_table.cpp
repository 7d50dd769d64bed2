/*
 * Wraps CLI11 in small helpers that every command group uses to declare groups, commands,
 * positionals, valued, repeated and negatable options, and that turn parsed text into checked
 * values. Options bind to caller-owned storage, and the returned CLI::Option pointers let a
 * command callback tell afterwards, through count(), whether an option appeared at all. Numeric
 * and UUID parsers either return an optional or throw exits::UsageError naming the offending
 * option, so a bad value ends as a usage error. canonical_uuid is independent of CLI11 and only
 * normalizes text.
 */
#include "tarvo_cli/cli/command_table.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

#include "exits/exits.hpp"
#include "pytext/pytext.hpp"
#include "pytext/str.hpp"
#include "term/prompt.hpp"

namespace tarvo_cli::cli {

std::shared_ptr<CLI::App> make_group(const std::string& name, const std::string& help) {
    // CLI11 takes the description first and the name second, which is the reverse of this
    // function's parameters.
    auto group = std::make_shared<CLI::App>(help, name);
    group->set_help_flag("--help", "Show this message and exit.");
    // Minimum and maximum are both 1, so exactly one command word must follow the group; is_group
    // relies on this nonzero minimum.
    group->require_subcommand(1, 1);
    return group;
}

std::shared_ptr<CLI::App> make_group(const GroupHeading& heading) {
    return make_group(std::string(heading.word), std::string(heading.help));
}

// Any App with a nonzero required-subcommand minimum counts as a group, including one configured
// outside make_group.
bool is_group(const CLI::App& app) { return app.get_require_subcommand_min() > 0; }

CLI::App& command(CLI::App& group, const char* word, std::string_view help) {
    return *group.add_subcommand(word, std::string(help));
}

void positional(CLI::App& cmd, const char* name, std::string& value, std::string_view help) {
    cmd.add_option(name, value, std::string(help))->required();
}

CLI::Option* optional_positional(CLI::App& cmd, const char* name, std::string& value, std::string_view help) {
    return cmd.add_option(name, value, std::string(help));
}

// TakeLast means a repeated option keeps its final value, so `--name a --name b` leaves "b" in
// `value`.
CLI::Option* valued(CLI::App& cmd, const char* flag, std::string& value, std::string_view help, const char* type) {
    return cmd.add_option(flag, value, std::string(help))
        ->type_name(type)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* repeated(CLI::App& cmd, const char* flag, std::vector<std::string>& values, std::string_view help,
                      const char* type) {
    // Each occurrence takes exactly one value and does not swallow following words, while TakeAll
    // keeps every occurrence in order, so `--x a --x b` yields {"a", "b"}.
    return cmd.add_option(flag, values, std::string(help))
        ->type_name(type)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Option* flag(CLI::App& cmd, const char* on, bool& value, std::string_view help, const char* off) {
    // CLI11 treats a name prefixed with "!" as the negating form, so on "--color" with off
    // "--no-color" becomes "--color,!--no-color". The last of the two given on the command line
    // decides the value.
    std::string names = on;
    if (off != nullptr) names += std::string(",!") + off;
    return cmd.add_flag(names, value, std::string(help))->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

std::string given_or_asked(const term::Console& console, const CLI::Option* option, const std::string& value,
                           std::string_view question, std::string_view default_answer) {
    // Only whether the option appeared is checked, so an explicitly given empty value is returned
    // without asking.
    if (option->count() > 0) return value;
    return term::ask_text(console, question, std::string(default_answer));
}

std::string shown_default(std::string_view help, std::string_view value) {
    std::string text(help);
    // Two spaces separate help from the default, e.g. help "Mode" and value "fast" give "Mode
    // [default: fast]", while empty help gives just "[default: fast]".
    if (!text.empty()) text += "  ";
    return text + "[default: " + std::string(value) + "]";
}

CLI::Option* flag_pair(CLI::App& cmd, const char* on, const char* off, bool& value, std::string_view help) {
    // The shown default names whichever flag matches the current value with its first two
    // characters dropped, so on "--color" with value true shows "color".
    const std::string_view shown = value ? on : off;
    return flag(cmd, on, value, help, off)->default_str(std::string(shown.substr(2)));
}

OptionalText given(const CLI::Option* option, const std::string& value) {
    // Absent means the option never appeared, which keeps it distinct from an option given with an
    // empty value.
    return option->count() > 0 ? OptionalText(value) : std::nullopt;
}

std::optional<long long> parse_whole(std::string_view text) {
    // The text must first pass pytext::int_text, and only the digit text it returns is converted.
    const std::optional<std::string> digits = pytext::int_text(text);
    if (!digits) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    // from_chars must consume the whole string and fit in a long long, so trailing characters or
    // an out-of-range value both yield nullopt.
    if (error != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
    return value;
}

long long whole_number(const std::string& text, const char* option) {
    if (const std::optional<long long> value = parse_whole(text)) return *value;
    throw exits::UsageError{"'" + text + "' is not a valid integer.", option};
}

double finite_number(const std::string& text, const char* option) {
    const std::optional<double> value = pytext::parse_float(text);
    if (!value) throw exits::UsageError{"'" + text + "' is not a valid float.", option};
    // A value that parses but is infinite or NaN gets its own message, separate from text that
    // does not parse at all.
    if (!std::isfinite(*value)) throw exits::UsageError{"'" + text + "' is not a finite number.", option};
    return *value;
}

std::optional<std::string> canonical_uuid(std::string_view text) {
    // The prefixes are tried in order and match case-sensitively, so "urn:uuid:" loses both, while
    // "URN:" stays and later fails the hex check.
    for (std::string_view prefix : {"urn:", "uuid:"})
        if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    while (!text.empty() && (text.front() == '{')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '}')) text.remove_suffix(1);
    std::string hex;
    for (const char c : text) {
        // Hyphens may sit anywhere or be missing; only the 32 hex digits that remain count.
        if (c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        hex += pytext::ascii_lower(c);
    }
    // Exactly 32 hex digits are required, regrouped as 8-4-4-4-12 in lowercase, e.g.
    // "{123E4567E89B12D3A456426614174000}" becomes "123e4567-e89b-12d3-a456-426614174000".
    if (hex.size() != 32) return std::nullopt;
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

}  // namespace tarvo_cli::cli
