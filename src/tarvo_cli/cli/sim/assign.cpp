/*
 * Links an organization's sims to one of its projects through prompts. assign forwards to _assign,
 * which picks the organization and project, fetches the organization's sims and the ids already
 * linked to the project, and prints the linked ones. It then offers the rest in a multi-select and
 * links each pick with its own call. _assign_label builds the text of each choice, and those same
 * labels map a pick back to its sim.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "exits/exits.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_cli/flows/scenario.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::sim_commands {

using tarvo_api::contract::records::Simulator;

void assign() { _assign(); }

void _assign() {
    const auto [api, org_id] = platform::context::pick_organization();
    const std::string project_id =
        platform::context::select_project(api, org_id, "Select the project to assign sims to:");
    const std::vector<Simulator> sims = api.sims.list(org_id);
    if (sims.empty()) {
        // An organization with no sims ends the command with the k_no_sims message on standard
        // output.
        throw exits::Failure{std::string(k_no_sims), exits::Channel::out};
    }

    const auto attached = api.projects.simulators.list(org_id, project_id);
    // The set serves only lookups; the printed list keeps the project's own order of ids.
    const std::set<std::string> assigned(attached.simulatorIds.begin(), attached.simulatorIds.end());
    if (!assigned.empty()) {
        std::string line = "Already assigned: ";
        for (std::size_t i = 0; i < attached.simulatorIds.size(); ++i) {
            if (i > 0) line += ", ";
            line += term::escape(flows::scenario::simulator_label(attached.simulatorIds[i], sims));
        }
        console().print(line);
    }

    std::vector<const Simulator*> candidates;
    for (const Simulator& sim : sims)
        if (assigned.count(sim.id) == 0) candidates.push_back(&sim);
    if (candidates.empty()) {
        console().print("Every sim in this organization is already assigned to the project.");
        return;
    }

    std::vector<std::string> labels;
    labels.reserve(candidates.size());
    for (const Simulator* sim : candidates) labels.push_back(_assign_label(*sim, sims));
    const std::vector<std::string> picked =
        platform::interactive::select_many(labels, "Select the sims to assign (space to toggle, enter to confirm):");
    for (const std::string& text : picked) {
        // Labels and candidates were filled in one pass, so a label's position is its sim's
        // position in candidates.
        const auto at = std::find(labels.begin(), labels.end(), text);
        const Simulator& sim = *candidates[static_cast<std::size_t>(at - labels.begin())];
        // Each sim is linked by a separate call, so if one call throws, the sims linked before it
        // stay linked.
        api.projects.simulators.link(org_id, project_id, sim.id);
        console().print("[green]Assigned[/green] " + term::escape(sim.name.empty() ? sim.id : sim.name));
    }
}

std::string _assign_label(const Simulator& sim, const std::vector<Simulator>& sims) {
    // A sim with no name and id abc gives "unnamed (uuid: abc)".
    std::string label = (sim.name.empty() ? "unnamed" : sim.name) + " (uuid: " + sim.id + ")";
    if (!sim.originSimulatorId.empty())
        label += " [cluster of " + flows::scenario::simulator_label(sim.originSimulatorId, sims) + "]";
    return label;
}

}  // namespace tarvo_cli::cli::sim_commands
