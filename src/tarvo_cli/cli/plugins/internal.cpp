/*
 * Declares the shared `new`, `validate` and `publish` commands and picks a plug-in type from a
 * menu. Each declarer keeps its option storage in a shared_ptr captured by its callback. That
 * callback turns the parsed values, answers and defaults into the arguments for the given entry.
 */
#include "tarvo_cli/cli/plugins/internal.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <CLI/CLI.hpp>

#include "exits/exits.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"
#include "term/console.hpp"
#include "term/menu.hpp"

namespace tarvo_cli::cli::plugin_internal {
namespace {

// Standard output console, made on first use, for the questions and the menu.
const term::Console& console() {
    static const term::Console out(term::Stream::out);
    return out;
}

}  // namespace

void declare_new(CLI::App& group, std::string_view help, NewDefaults defaults, bool with_type,
                 std::function<void(const NewArgs& args)> entry) {
    CLI::App& cmd = command(group, "new", help);
    struct Values {
        std::string name, type, description, location;
    };
    // Shared so the strings CLI11 is bound to outlive this function and stay readable from the
    // callback.
    auto values = std::make_shared<Values>();
    const CLI::Option* name = valued(cmd, "--name,-n", values->name, "");
    const CLI::Option* type = with_type ? valued(cmd, "--type,-t", values->type, "") : nullptr;
    const CLI::Option* description = valued(cmd, "--description,-d", values->description, "");
    const CLI::Option* location = valued(cmd, "--location,-l", values->location, "");
    cmd.callback([=, entry = std::move(entry)] {
        NewArgs args;
        // Each of name, description and location is asked for only when its option was not given,
        // offering the shown default.
        args.name = given_or_asked(console(), name, values->name, "Name", defaults.name);
        args.description =
            given_or_asked(console(), description, values->description, "Description", defaults.description);
        args.location = given_or_asked(console(), location, values->location, "Location", "./");
        // The type is never asked for here; it stays absent unless --type was given, and new_
        // settles it later.
        if (type != nullptr) args.type = given(type, values->type);
        entry(args);
    });
}

std::string pick_type(const std::vector<std::string>& types, const OptionalText& given, std::string_view title) {
    // A given type outside `types` is not an error: it falls through to the menu.
    if (given && std::find(types.begin(), types.end(), *given) != types.end()) return *given;
    const std::optional<std::size_t> choice =
        term::select(console(), {"[c] controller", "[t] teacher"}, {.title = std::string(title)});
    // Leaving the menu is declining: nothing is created.
    if (!choice) throw exits::Abort{};
    // Menu entry 0, "[c] controller", maps to types[0] and entry 1 to types[1]; at() throws when
    // `types` is shorter than the choice needs.
    return types.at(*choice);
}

void declare_validate(CLI::App& group, std::string_view help, std::string_view path_help,
                      std::function<void(const std::string& path)> entry) {
    CLI::App& cmd = command(group, "validate", help);
    auto path = std::make_shared<std::string>("./");
    optional_positional(cmd, "path", *path, path_help);
    cmd.callback([path, entry = std::move(entry)] { entry(*path); });
}

void declare_publish(CLI::App& group, std::string_view help, std::string_view path_help,
                     std::string_view path_option_help, std::function<void(const std::string& path)> entry) {
    CLI::App& cmd = command(group, "publish", help);
    struct Values {
        std::string path = "./", path_option;
    };
    auto values = std::make_shared<Values>();
    optional_positional(cmd, "path", values->path, path_help);
    const CLI::Option* path_option = valued(cmd, "--path,-p", values->path_option, path_option_help);
    // A given --path wins even when empty, so `publish foo -p ""` passes ""; otherwise the
    // positional is used, "./" by default.
    cmd.callback(
        [=, entry = std::move(entry)] { entry(given(path_option, values->path_option).value_or(values->path)); });
}

}  // namespace tarvo_cli::cli::plugin_internal
