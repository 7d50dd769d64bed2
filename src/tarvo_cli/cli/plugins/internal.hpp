#pragma once

// What the agent, orchestrator and perceptor groups share: the options and
// questions of `new`, the type menu, `publish` into a picked project, and the
// data that tells one group from another, then each command's entry.

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo_cli/cli/kit/group_heading.hpp"
#include "tarvo_cli/cli/kit/option_values.hpp"
#include "tarvo_cli/cli/plugins/listing.hpp"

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

// A kind's publication (flows::agent::publish and its like).
using Publisher = void (*)(const std::string& path, const std::string& organization_id, const std::string& project_id);

// The commands of a plug-in group.
enum class Word { new_, list, delete_, validate, publish };

// One plug-in group: everything in which agent, orchestrator and perceptor
// differ. Help texts are the group's own, word for word.
struct Group {
    GroupHeading heading;
    std::array<Word, 5> order;  // as the group's help lists them

    std::string_view new_help;
    NewDefaults new_defaults;
    // The types `new` offers; null for a kind without types (no --type, no menu).
    const std::vector<std::string>& (*types)();
    std::string_view type_title;  // the menu's
    // Writes the new project; `type` is empty for a kind without types.
    void (*create)(const std::string& type, const NewArgs& args);

    // A group whose `validate` takes more than a path declares it itself.
    void (*declare_validate)(CLI::App& group);
    std::string_view validate_help;
    std::string_view validate_path_help;
    std::span<const std::string_view> plugin_types;  // what `validate` accepts

    std::string_view list_help;
    std::string_view delete_help;
    plugin_listing::Service service;
    plugin_listing::Kind kind;

    std::string_view publish_help;
    std::string_view publish_path_help;
    std::string_view publish_path_option_help;
    Publisher publisher;
};

// ---- new

// The type from --type or the menu (kinds with types), then the project.
void new_(const Group& group, const NewArgs& args);

// ---- list

// A project's items, picked with a new platform client.
void list(const Group& group);

// ---- delete

// One item of a project, picked.
void delete_(const Group& group);

// ---- validate

// The folder's checks; status 1 when invalid.
void validate(const Group& group, const std::string& path);

// ---- publish

// Picks a project with a new platform client and publishes the folder `path` into it.
void publish(const Group& group, const std::string& path);

}  // namespace tarvo_cli::cli::plugin_internal
