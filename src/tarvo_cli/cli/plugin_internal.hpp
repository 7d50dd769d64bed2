#pragma once

// What the agent, orchestrator and perceptor groups share: the options and
// questions of `new`, the type menu, `publish` into a picked project.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo_cli/cli/option_values.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::plugin_internal {

// The values of `new`, once asked for what was not given. `type` is absent when
// not given (and always for perceptors).
struct NewArgs {
    std::string name;
    OptionalText type;
    std::string description;
    std::string location;
};

// The defaults `new` offers.
struct NewDefaults {
    std::string_view name;
    std::string_view description;
};

// Adds `new` with --name/-n, --type/-t (when `with_type`), --description/-d and
// --location/-l; the missing name, description and location are asked for, in
// that order, before `entry` runs.
void declare_new(CLI::App& group, std::string_view help, NewDefaults defaults, bool with_type,
                 std::function<void(const NewArgs& args)> entry);

// The type: `given` when `types` holds it; otherwise the choice of the menu
// "[c] controller", "[t] teacher" titled `title`, standing for the first two
// `types`. Leaving the menu without a choice is exits::Abort.
std::string pick_type(const std::vector<std::string>& types, const OptionalText& given, std::string_view title);

// Adds `validate` with its optional PATH ("./" by default).
void declare_validate(CLI::App& group, std::string_view help, std::string_view path_help,
                      std::function<void(const std::string& path)> entry);

// Adds `publish` with its optional PATH ("./" by default) and --path/-p, which
// wins whenever it is given, even empty; `entry` gets the folder as typed.
void declare_publish(CLI::App& group, std::string_view help, std::string_view path_help,
                     std::string_view path_option_help, std::function<void(const std::string& path)> entry);

// A kind's publication (main::agent::publish and its like).
using Publisher = void (*)(const std::string& path, const std::string& organization_id, const std::string& project_id);

// Picks a project with a new platform client and publishes the folder `path` into it.
void publish(Publisher publisher, const std::string& path);

}  // namespace tarvo_cli::cli::plugin_internal
