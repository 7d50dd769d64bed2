/*
 * Serves the fake node's two analysis endpoints from datasets and an optional fixed answer that
 * tests seed. The constructor registers actions() and rollouts() as route handlers on the node.
 * Each handler first checks the request body without the lock, then takes the node's lock before
 * it reads m_datasets or m_answer; set_dataset() and set_answer() take the same lock when tests
 * seed them. A request that names a dataset that was never seeded gets 404 even when a fixed
 * answer is set.
 */
#include "fakes/compute_node/analysis_routes.hpp"

#include "fakes/compute_node/fake_compute_node.hpp"

namespace tarvo_fakes {
namespace {

// Every refusal carries its message under "detail", with the given status, in the same shape as
// the node's other error replies.
Reply refusal(int status, const std::string& detail) { return Reply::json({{"detail", detail}}, status); }

// The body as a JSON object holding every listed field; absent when it is not.
std::optional<AnalysisRoutes::Json> body_with(const Request& request, std::initializer_list<const char*> fields) {
    const AnalysisRoutes::Json& body = request.fields;
    if (!body.is_object()) return std::nullopt;
    for (const char* field : fields)
        if (!body.contains(field)) return std::nullopt;
    return body;
}

}  // namespace

// The handlers capture this, so the object has to stay alive for as long as the node can route
// calls to it.
AnalysisRoutes::AnalysisRoutes(FakeComputeNode& node) : m_node(node) {
    node.route("POST", "/ml/analysis-actions", "analysis.actions", [this](const Request& r) { return actions(r); });
    node.route("POST", "/ml/sim-analyze-rollouts", "analysis.rollouts",
               [this](const Request& r) { return rollouts(r); });
}

void AnalysisRoutes::set_dataset(const std::string& uuid, Json seed) {
    const auto guard = m_node.lock();
    m_datasets[uuid] = std::move(seed);
}

void AnalysisRoutes::set_answer(Json answer) {
    const auto guard = m_node.lock();
    m_answer = std::move(answer);
}

Reply AnalysisRoutes::actions(const Request& request) {
    const auto body = body_with(request, {"dataset_uuid", "episodes"});
    // Of the two required fields, only these are checked for type. A missing or mistyped field
    // gets 422 before the lock is taken.
    if (!body || !(*body)["dataset_uuid"].is_string() || !(*body)["episodes"].is_array())
        return refusal(422, "dataset_uuid and episodes are required");
    const auto guard = m_node.lock();
    const auto seed = m_datasets.find((*body)["dataset_uuid"].get<std::string>());
    if (seed == m_datasets.end()) return refusal(404, "Dataset not found on this node");
    Json episodes = Json::array();
    // Outer loop over the requested episodes, so the reply keeps the request's order. For example,
    // asking for [2, 0] against records for episodes 0 and 1 yields only episode 0's record. A
    // number asked for twice yields its record twice.
    for (const Json& wanted : (*body)["episodes"])
        for (const Json& record : seed->second["episodes"])
            if (record["episode"] == wanted) episodes.push_back(record);
    return Reply::json({{"episodes", episodes},
                        {"sensor_variables", seed->second["sensor_variables"]},
                        {"action_variables", seed->second["action_variables"]},
                        {"raw_names", seed->second["raw_names"]}});
}

Reply AnalysisRoutes::rollouts(const Request& request) {
    // All ten fields must be present, but only dataset_uuid and episodes are checked for type. The
    // remaining fields are never read.
    const auto body = body_with(request, {"dataset_uuid", "simulator_id", "simulator_implementation_id",
                                          "validation_run_id", "bundle_content_hash", "core_sensor_variables",
                                          "sensor_variables", "action_variables", "max_lag_steps", "episodes"});
    if (!body || !(*body)["dataset_uuid"].is_string() || !(*body)["episodes"].is_array())
        return refusal(422, "the rollouts request is incomplete");
    const auto guard = m_node.lock();
    const auto seed = m_datasets.find((*body)["dataset_uuid"].get<std::string>());
    if (seed == m_datasets.end()) return refusal(404, "Dataset not found on this node");
    // A fixed answer is returned only after the dataset check, so an unseeded dataset still gets
    // 404.
    if (m_answer) return Reply::json(*m_answer);

    Json selected = Json::array();
    double values = 0;
    double numbers = 0;
    // Each rollout adds its episode to the selection, and every prediction value in every column
    // adds to the count. For example, {"a1": [1, null, 2, 3]} gives 4 values and 3 numbers, so the
    // score is 75.0. With no values at all, the score is null.
    for (const Json& rollout : (*body)["episodes"]) {
        selected.push_back(rollout["episode"]);
        for (const auto& [column, predictions] : rollout["predictions"].items())
            for (const Json& value : predictions) {
                values += 1;
                numbers += value.is_number() ? 1 : 0;
            }
    }
    const Json score = values > 0 ? Json(100.0 * numbers / values) : Json(nullptr);
    return Reply::json(
        {{"warnings", Json::array()},
         {"simulator_validation",
          {{"version", 2}, {"evaluation", {{"score_percent", score}}}, {"dataset", {{"selected_episodes", selected}}}}},
         {"dataset",
          {{"content_md5", seed->second.value("content_md5", "")},
           {"content_sha256", seed->second.value("content_sha256", "")}}},
         {"summary", {{"episodes", selected.size()}}}});
}

}  // namespace tarvo_fakes
