#pragma once

// The kit every command group builds its table with: groups, commands,
// arguments and options declared one way, and (option_values.hpp) option
// values converted with the framework's wording.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/kit/group_heading.hpp"
#include "tarvo_cli/cli/kit/option_values.hpp"
#include "term/console.hpp"

namespace tarvo_cli::cli {

// A new, empty command table for the group word `name`.
std::shared_ptr<CLI::App> make_group(const std::string& name, const std::string& help = "");

// A new, empty command table for a group, under its heading.
std::shared_ptr<CLI::App> make_group(const GroupHeading& heading);

// A group needs a command word after it; given none, it shows its help.
bool is_group(const CLI::App& app);

// The command `word` of `group`, with its help text.
CLI::App& command(CLI::App& group, const char* word, std::string_view help);

// A required positional argument, shown in upper case.
void positional(CLI::App& cmd, const char* name, std::string& value, std::string_view help);

// An optional positional argument, shown in upper case and in brackets.
CLI::Option* optional_positional(CLI::App& cmd, const char* name, std::string& value, std::string_view help);

// An option with one value; given twice, the last one counts.
CLI::Option* valued(CLI::App& cmd, const char* flag, std::string& value, std::string_view help,
                    const char* type = "TEXT");

// An option that may be given again; each time it takes one value.
CLI::Option* repeated(CLI::App& cmd, const char* flag, std::vector<std::string>& values, std::string_view help,
                      const char* type);

// A yes/no option: `on` sets it and `off` (when given) clears it; the last one given counts.
// `value` holds the default until then.
CLI::Option* flag(CLI::App& cmd, const char* on, bool& value, std::string_view help, const char* off = nullptr);

// The help text of an option whose default is shown, "help  [default: value]".
std::string shown_default(std::string_view help, std::string_view value);

// A yes/no option as an on-flag and an off-flag ("--stream" and "--no-stream")
// whose help shows the default as the flag that gives it.
CLI::Option* flag_pair(CLI::App& cmd, const char* on, const char* off, bool& value, std::string_view help = {});

// The option's value when it was given, else absent.
OptionalText given(const CLI::Option* option, const std::string& value);

// The option's value when it was given, else the answer to `question` on
// `console` (Enter alone takes `default_answer`): an option that prompts.
std::string given_or_asked(const term::Console& console, const CLI::Option* option, const std::string& value,
                           std::string_view question, std::string_view default_answer);

// For tests of a command table: an entry that only records the values each
// call hands it, so a `declare_<word>` can be checked without running the command.
template <class... Args>
std::function<void(const Args&...)> recording_entry(std::vector<std::tuple<Args...>>& calls) {
    return [&calls](const Args&... args) { calls.emplace_back(args...); };
}

}  // namespace tarvo_cli::cli
