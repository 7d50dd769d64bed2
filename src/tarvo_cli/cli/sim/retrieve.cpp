/*
 * Lets the user pick one of the organization's sims and prints the container image reference of
 * its latest version. The listing supplies the choices, a second call fetches the chosen sim in
 * full, and the latest version's data is read for a registry, a repository and a tag, joined as
 * registry/repository:tag. An empty listing ends the command with a failure on standard output. A
 * missing version, empty data or any missing image part ends it with a message instead.
 */
#include <string>
#include <vector>

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/result.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::sim_commands {
namespace {

using tarvo_api::contract::records::Simulator;
using tarvo_api::contract::records::SimulatorVersion;
namespace result = platform::result;

// `data[key] or data[fallback]`, as text; empty when neither holds anything.
std::string image_part(const Json& data, const char* key, const char* fallback = nullptr) {
    // Data that is not an object (null, an array, text) gives empty, so the caller reports the
    // image as not yet available.
    if (!data.is_object()) return {};
    std::string text = result::text_or(result::get(data, key), "");
    // The fallback key is read only when the first key gives empty text; e.g. with no image_name
    // but repository "sim", the result is "sim".
    if (text.empty() && fallback != nullptr) text = result::text_or(result::get(data, fallback), "");
    return text;
}

}  // namespace

void retrieve() { _retrieve(); }

void _retrieve() {
    const auto logger = tarvo_core::logging::logger::get_logger(k_logger_name);
    const auto [api, org_id] = platform::context::pick_organization();
    const std::vector<Simulator> sims = api.sims.list(org_id);
    if (sims.empty()) {
        throw exits::Failure{std::string(k_no_sims), exits::Channel::out};
    }

    std::vector<std::string> entries;
    entries.reserve(sims.size());
    for (const Simulator& sim : sims) entries.push_back(sim.name + " (uuid: " + sim.id + ")");
    const std::size_t chosen = platform::interactive::select_index(entries, "Select a Sim:");
    console().print("Selected sim: " + term::escape(entries[chosen]));

    // The versions are read from this retrieved record, not from the listed one; sims[chosen]
    // matches entries[chosen] because both were built in the same order.
    const Simulator sim = api.sims.retrieve(org_id, sims[chosen].id);
    const SimulatorVersion* latest = _latest_version(sim);
    if (latest == nullptr) {
        console().print("No versions found for this sim");
        return;
    }
    // Only the latest version counts, even when an older one has a complete image.
    const Json& data = latest->dataJson;
    if (!pytext::truthy(data)) {
        logger.info("Sim is building. Please try again in a moment.");
        return;
    }
    const std::string registry = image_part(data, "login_server");
    const std::string repository = image_part(data, "image_name", "repository");
    const std::string tag = image_part(data, "image_tag", "tag");
    // All three parts are required; e.g. a login_server and an image_name with no tag print
    // nothing and only log.
    if (registry.empty() || repository.empty() || tag.empty()) {
        logger.info("Sim image reference is not available yet.");
        return;
    }
    console().print("Image: " + term::escape(registry + "/" + repository + ":" + tag));
}

}  // namespace tarvo_cli::cli::sim_commands
