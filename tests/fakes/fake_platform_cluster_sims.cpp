// The fake platform's fan-out of "cluster_sims": one training job per cluster of a clustering.

#include <algorithm>

#include "fakes/fake_platform.hpp"

namespace tarvo_fakes {
namespace {

using Json = FakePlatform::Json;

// Strings give their raw text and anything else its JSON dump. A label of 3 gives "3", so the name
// becomes "<base> 3".
std::string text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Both id and organization must match, so a job of another organization is not found.
const Json* find_job(const Json& state, const std::string& id, const std::string& org) {
    for (const Json& job : state["simulatorJobs"])
        if (job.value("id", "") == id && job.value("organizationId", "") == org) return &job;
    return nullptr;
}

}  // namespace

Reply fan_out_cluster_sims(const Request& request, Json& state) {
    const std::string org = request.params.at("org");
    // Both sections are forced to be objects, so the value() and [] calls below work even when the
    // fixture holds null or another type there.
    for (const char* section : {"trainedClusters", "clusterSimStatuses"})
        if (!state[section].is_object()) state[section] = Json::object();
    const Json params = request.fields.value("params", Json::object());
    const std::string clustering_id = params.is_object() ? params.value("clustering_job_id", "") : "";
    // An unknown clustering, or a job of any operation other than "cluster_create", answers 404.
    const Json* clustering = find_job(state, clustering_id, org);
    if (clustering == nullptr || clustering->value("operation", "") != "cluster_create")
        return error_reply(404, "No such clustering", "not_found");
    // Copies: adding jobs below moves the records of the state.
    const std::string dataset_uuid = clustering->value("datasetUuid", "");
    const Json result = clustering->value("result", Json::object());
    const Json labels = result.is_object() ? result.value("cluster_labels", Json::object()) : Json::object();
    const std::string base_name = params.value("name", "");
    const bool allow_duplicate = params.value("allow_duplicate", false);
    const Json statuses = state["clusterSimStatuses"].value(clustering_id, Json::object());

    Json jobs = Json::array();
    for (const auto& [cluster_id, label] : labels.items()) {
        const std::string name = base_name + " " + text(label);
        Json job = {{"status", nullptr},      {"clusterId", cluster_id}, {"label", label},    {"name", name},
                    {"simulatorId", nullptr}, {"jobId", nullptr},        {"message", nullptr}};
        const Json trained = state["trainedClusters"].value(clustering_id, Json::array());
        // A scripted status takes precedence over the duplicate check. allow_duplicate only lifts
        // the "dataset_already_trained" refusal and never overrides a scripted status.
        if (statuses.contains(cluster_id)) {
            job["status"] = statuses[cluster_id];
        } else if (std::find(trained.begin(), trained.end(), cluster_id) != trained.end() && !allow_duplicate) {
            job["status"] = "dataset_already_trained";
            job["message"] = "The rows of cluster " + cluster_id + " trained a sim already";
        } else {
            // For example, with nextNumber at 7 the new simulator is "sim-7".
            const long long n = next_number(state);
            const std::string sim_id = "sim-" + std::to_string(n);
            state["simulators"].push_back({{"id", sim_id},
                                           {"name", name},
                                           {"type", "ddmSim"},
                                           {"organizationId", org},
                                           {"versions", {{{"version", 1}, {"configurationStatus", "DONE"}}}}});
            const Json& training =
                add_job(state, org, "sim_train",
                        {{"datasetUuid", dataset_uuid}, {"simulatorUuid", sim_id}, {"simulatorName", name}});
            job["status"] = "startRequested";
            job["simulatorId"] = sim_id;
            job["jobId"] = training["id"];
            // Marking the cluster makes a later cluster_sims on the same clustering refuse it
            // unless allow_duplicate is set.
            Json& marked = state["trainedClusters"][clustering_id];
            if (!marked.is_array()) marked = Json::array();
            marked.push_back(cluster_id);
        }
        jobs.push_back(job);
    }
    // Answers 201 even when every cluster was refused or held by a scripted status. The
    // per-cluster outcome is in each job's "status".
    return Reply::json({{"jobs", jobs}}, 201);
}

}  // namespace tarvo_fakes
