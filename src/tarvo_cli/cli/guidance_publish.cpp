/*
 * Publishes the guidance folder at a path to the project selected on the platform. The manifest is
 * read through `main::guidance` before any platform call, and a manifest error ends the command in
 * red. The platform client comes from `dataset::context`, the user picks a project, and the
 * printed verb reflects whether the item was created or updated.
 */
#include "exits/exits.hpp"
#include "pytext/pytext.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/guidance_internal.hpp"
#include "tarvo_cli/dataset/context.hpp"
#include "tarvo_cli/main/guidance.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::guidance_commands {

// The path option, when present, takes the place of the positional path.
void publish(const std::string& path, const OptionalText& path_option) { _publish(path_option.value_or(path)); }

void _publish(const std::string& path) {
    // The shape is confirmed before the platform is asked anything.
    try {
        main::guidance::read_manifest(path);
    } catch (const main::guidance::GuidanceManifestError& error) {
        throw exits::Failure{error.what(), exits::Channel::red};
    }
    const tarvo_api::nocode::APINoCode api = dataset::context::platform();
    const auto project = api.projects.cli_select();
    const auto [item, created] = main::guidance::publish(api, path, project.organizationId, project.id);
    console().print(std::string(created ? "Published" : "Updated") + " the " + term::escape(item.type) + " " +
                        term::escape(pytext::repr(item.name)) + " (uuid: " + term::escape(item.id) + ")",
                    {.soft_wrap = true});
}

}  // namespace tarvo_cli::cli::guidance_commands
