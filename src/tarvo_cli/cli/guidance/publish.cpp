/*
 * Publishes the guidance folder at a path to the selected project. The manifest is read first and
 * a shape error ends the command in red. Only then are the platform and the project consulted. The
 * flow's result tells whether the item was new or already existed, and the message says so.
 */
#include "exits/exits.hpp"
#include "pytext/pytext.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/guidance/internal.hpp"
#include "tarvo_cli/flows/guidance.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::guidance_commands {

// A value given with the path option takes the place of the positional path.
void publish(const std::string& path, const OptionalText& path_option) { _publish(path_option.value_or(path)); }

void _publish(const std::string& path) {
    // The shape is confirmed before the platform is asked anything.
    try {
        flows::guidance::read_manifest(path);
    } catch (const flows::guidance::GuidanceManifestError& error) {
        throw exits::Failure{error.what(), exits::Channel::red};
    }
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    const auto project = api.projects.cli_select();
    // `created` picks the verb: "Published" for a new item, "Updated" otherwise. The name is shown
    // through `repr` and escaped, as are the type and id.
    const auto [item, created] = flows::guidance::publish(api, path, project.organizationId, project.id);
    console().print(std::string(created ? "Published" : "Updated") + " the " + term::escape(item.type) + " " +
                        term::escape(pytext::repr(item.name)) + " (uuid: " + term::escape(item.id) + ")",
                    {.soft_wrap = true});
}

}  // namespace tarvo_cli::cli::guidance_commands
