/*
 * Publishes a plug-in project folder as one kind of platform item. It resolves the folder, packs
 * it, and checks the declared plug-in type against the kind's types. It then uploads the archive
 * through the projects service the kind points at, printing the archive's size before the upload
 * and the new id after. Anything thrown before the upload call means nothing was sent.
 */
#include "tarvo_cli/flows/plugin_publication.hpp"

#include <algorithm>
#include <filesystem>

#include "files/files.hpp"
#include "pytext/str.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_core/projects/plugin_util.hpp"
#include "term/console.hpp"

namespace tarvo_cli::flows::plugin_publication {
namespace {

namespace plugin_util = tarvo_core::projects::plugin_util;

// Joins the types with ", " for the refusal message: {"orchestrator-controller",
// "orchestrator-teacher"} gives "orchestrator-controller, orchestrator-teacher", and an empty list
// gives "".
std::string listed(const std::vector<std::string>& types) {
    std::string out;
    for (const std::string& type : types) out += (out.empty() ? "" : ", ") + type;
    return out;
}

}  // namespace

void publish(const std::string& path, const std::string& organization_id, const std::string& project_id,
             const Kind& kind) {
    const std::string noun = pytext::ascii_lower(kind.noun);
    // The checks use the absolute folder, with "" meaning the current one; the refusal message
    // keeps the path as typed.
    const std::filesystem::path folder = std::filesystem::absolute(files::expand_user(path.empty() ? "." : path));
    if (!std::filesystem::is_directory(folder))
        throw PublishError("'" + path + "' is not a folder: publish takes a project folder");

    // Removes its folder, with the archive, however this ends.
    const plugin_util::Package package = plugin_util::package(folder);
    // The type comparison is exact, and a mismatch is refused here before any network call.
    if (std::find(kind.types.begin(), kind.types.end(), package.plugin_type) == kind.types.end())
        throw PublishError((folder / "pyproject.toml").string() + " declares the type '" + package.plugin_type +
                           "', not one of the " + noun + " types (" + listed(kind.types) + ")");

    const term::Console console(term::Stream::out);
    // The size is read from the packed archive on disk.
    console.print("Uploading " + package.file_name + " (" + std::to_string(std::filesystem::file_size(package.tar_gz)) +
                      " bytes) to the project " + project_id + "...",
                  {.markup = false});
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    // kind.service is a pointer to a Plugins member of Projects, so this one call uploads through
    // whichever service the kind names. The metadata sent is what the packager read from the
    // project.
    const tarvo_api::services::plugins::Plugin published = (api.projects.*kind.service)
                                                               .upload(organization_id, project_id, package.tar_gz,
                                                                       {.name = package.plugin_name,
                                                                        .description = package.plugin_description,
                                                                        .type = package.plugin_type,
                                                                        .version = package.plugin_version});
    console.print(
        "✅  " + std::string(kind.noun) + " '" + package.plugin_name + "' published (uuid: " + published.id + ")",
        {.markup = false});
}

}  // namespace tarvo_cli::flows::plugin_publication
