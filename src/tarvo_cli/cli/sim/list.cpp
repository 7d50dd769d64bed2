/*
 * Lists sims either from the platform, for the organization the user picks, or from the local
 * container engine's sim images. Each list is printed as a console table with every cell escaped,
 * and _latest_version decides which version of a platform sim is shown.
 */
#include <string>
#include <vector>

#include "pytext/json.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "term/table.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::sim_commands {

using tarvo_api::contract::records::Simulator;
using tarvo_api::contract::records::SimulatorVersion;

void list(bool local) {
    if (local) {
        _list_docker();
    } else {
        _list();
    }
}

void _list() {
    const auto [api, org_id] = platform::context::pick_organization();
    console().print(_sims_table(api.sims.list(org_id)));
}

term::Table _sims_table(const std::vector<Simulator>& sims) {
    term::Table table;
    table.add_column({.header = "Name"});
    table.add_column({.header = "Version", .kind = term::ColumnKind::whole});
    table.add_column({.header = "Description"});
    table.add_column({.header = "Status"});
    table.add_column({.header = "UUID", .kind = term::ColumnKind::whole});
    for (const Simulator& sim : sims) {
        // These are the fallbacks for a sim with no versions, which is shown as version 1 with
        // status UNKNOWN; a latest version with an empty status also keeps UNKNOWN.
        std::string version = "1";
        std::string status = "UNKNOWN";
        if (const SimulatorVersion* latest = _latest_version(sim)) {
            version = std::to_string(latest->version);
            if (!latest->configurationStatus.empty()) status = latest->configurationStatus;
        }
        // An empty description is shown as Unknown.
        table.add_row({term::escape(sim.name), version,
                       term::escape(sim.description.empty() ? "Unknown" : sim.description), term::escape(status),
                       term::escape(sim.id)});
    }
    return table;
}

void _list_docker() {
    term::Table table;
    table.add_column({.header = "Sim Name"});
    table.add_column({.header = "Docker URL"});
    table.add_column({.header = "Version", .kind = term::ColumnKind::whole});
    for (const Json& image : tarvo_core::containers::docker::sim_list_images()) {
        const std::string name = pytext::json_str(image.value("name", Json()));
        // The Docker URL column is the image name under the tarvo/ prefix, for example pendulum
        // gives tarvo/pendulum; the Version column shows the image's last_updated value.
        table.add_row({term::escape(name), term::escape("tarvo/" + name),
                       term::escape(pytext::json_str(image.value("last_updated", Json())))});
    }
    console().print(table);
}

// Returns a pointer into sim.versions, valid only while sim lives; for versions 2, 5, 5 it points
// at the first 5.
const SimulatorVersion* _latest_version(const Simulator& sim) {
    const SimulatorVersion* latest = nullptr;
    // Strictly higher only: of equal numbers the first listed wins.
    for (const SimulatorVersion& version : sim.versions)
        if (latest == nullptr || version.version > latest->version) latest = &version;
    return latest;
}

}  // namespace tarvo_cli::cli::sim_commands
