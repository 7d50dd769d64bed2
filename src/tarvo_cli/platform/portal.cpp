/*
 * Answers look-ups in the platform's records within one compute cluster. cluster_scope picks that
 * cluster: the connected node's cluster from the saved compute state, or else the cluster
 * remembered for the API address and organization, or it throws PortalError. resolve_dataset and
 * list_clusterings both list datasets in that scope, so each call reads the state again.
 * list_trained_ddm_sims keeps only simulators for which trained_version finds a build, and
 * trained_version picks the highest-numbered version marked DONE.
 */
#include "tarvo_cli/platform/portal.hpp"

#include <algorithm>
#include <set>

#include "pytext/json.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_core/settings.hpp"

namespace tarvo_cli::platform::portal {

using Json = pytext::ordered_json;

std::string cluster_scope(const std::string& org_id) {
    // With no saved state the record is an empty mapping, so the cluster lookup below finds
    // nothing and falls through.
    const Json record = compute::state::load().value_or(Json::object());
    // While a node is connected its cluster is the scope, whatever the organization.
    if (const auto cluster = record.find("cluster_id"); cluster != record.end() && pytext::truthy(*cluster)) {
        return pytext::json_str(*cluster);
    }
    // A remembered cluster outlives `tarvo compute disconnect`.
    const auto remembered = compute::state::remembered_cluster(tarvo_core::settings::URL_API(), org_id);
    // A remembered cluster counts only when it has a non-empty controller credential; one without
    // it reaches the error.
    if (remembered && remembered->controller_credential && !remembered->controller_credential->empty()) {
        return remembered->id;
    }
    throw PortalError(
        "Datasets live on a compute cluster and this machine has none registered. Run `tarvo compute connect` once.");
}

Dataset resolve_dataset(const APINoCode& api, const std::string& org_id, const std::string& ref) {
    const std::string cluster_id = cluster_scope(org_id);
    std::vector<Dataset> matches;
    // Name and id are both compared exactly in one pass, so a dataset whose name equals another
    // dataset's id makes both match.
    for (Dataset& dataset : api.datasets.list(org_id, cluster_id))
        if (dataset.name == ref || dataset.id == ref) matches.push_back(std::move(dataset));
    if (matches.empty()) {
        throw PortalError("No staged dataset '" + ref +
                          "' on this cluster. Stage one with `tarvo data stage <csv>` or list them with `tarvo data "
                          "list`.");
    }
    // Two datasets sharing a name end here, and neither one is picked.
    if (matches.size() > 1) {
        throw PortalError("'" + ref + "' matches " + std::to_string(matches.size()) +
                          " datasets. Pass the dataset uuid instead.");
    }
    return std::move(matches.front());
}

std::vector<Simulator> list_trained_ddm_sims(const APINoCode& api, const std::string& org_id) {
    std::vector<Simulator> trained;
    for (Simulator& sim : api.sims.list(org_id)) {
        // Only types listed in DDM_SIM_TYPES count, compared exactly and case-sensitively.
        const bool data_driven = std::find(DDM_SIM_TYPES.begin(), DDM_SIM_TYPES.end(), sim.type) != DDM_SIM_TYPES.end();
        // A simulator with no DONE version is dropped even when its type is data-driven.
        if (data_driven && trained_version(sim)) trained.push_back(std::move(sim));
    }
    // Newest first by the creation texts as they are; a missing one sorts last.
    std::stable_sort(trained.begin(), trained.end(),
                     [](const Simulator& a, const Simulator& b) { return a.createdAt > b.createdAt; });
    return trained;
}

std::optional<SimulatorVersion> trained_version(const Simulator& sim) {
    std::optional<SimulatorVersion> best;
    for (const SimulatorVersion& version : sim.versions) {
        // The status must be exactly "DONE"; any other spelling or case is skipped.
        if (version.configurationStatus != "DONE") continue;
        // Strict greater-than keeps the first of two versions with the same number.
        if (!best || version.version > best->version) best = version;
    }
    return best;
}

std::vector<SimulatorJob> list_clusterings(const APINoCode& api, const std::string& org_id,
                                           const std::optional<std::string>& dataset_uuid) {
    // The platform filters by operation, status and, when given, dataset; the staged check below
    // happens here.
    std::vector<SimulatorJob> jobs = api.simulator_jobs.list(
        org_id, {.operation = "cluster_create", .status = "done", .dataset_uuid = dataset_uuid});
    // Job records outlive their dataset; only clusterings of staged datasets can still be used.
    std::set<std::string> staged;
    // Datasets are listed only in the current cluster scope, so a clustering of a dataset on
    // another cluster is also dropped. With no known cluster this throws PortalError.
    for (const Dataset& dataset : api.datasets.list(org_id, cluster_scope(org_id))) staged.insert(dataset.id);
    std::erase_if(
        jobs, [&](const SimulatorJob& job) { return job.datasetUuid.empty() || !staged.contains(job.datasetUuid); });
    return jobs;
}

}  // namespace tarvo_cli::platform::portal
