// The fake platform's job controller, which training jobs inside the cluster
// report to (docs/platform-api.md, "The job controller"). Its address is the
// platform's followed by "/controller".
//
// State: "jobTokens", job id -> the job token it must present;
// "jobReports", job id -> the statuses reported, in order;
// "heartbeats", job id -> how many arrived; "unhealthy", the ids marked.

#include "fakes/fake_platform.hpp"

namespace tarvo_fakes {
namespace {

using Json = FakePlatform::Json;

// The job's token was presented; otherwise the refusal to send.
std::optional<Reply> refused(const Request& r, const Json& state) {
    const Json tokens = state.value("jobTokens", Json::object());
    const std::string job = r.params.at("job");
    if (!tokens.contains(job)) return error_reply(404, "No such job", "not_found");
    if (r.header("authorization") != "Bearer " + tokens[job].get<std::string>())
        return error_reply(401, "Not authenticated", "not_authenticated");
    return std::nullopt;
}

}  // namespace

void add_controller_routes(FakePlatform& platform) {
    const std::string job = "/controller/v1/jobs/{job}";

    platform.route("POST", job + "/heartbeat", "controller.heartbeat", [](const Request& r, Json& state) {
        if (auto refusal = refused(r, state)) return *refusal;
        Json& count = state["heartbeats"][r.params.at("job")];
        count = count.is_number() ? count.get<int>() + 1 : 1;
        return Reply::no_content();
    });

    platform.route("POST", job + "/status", "controller.status", [](const Request& r, Json& state) {
        if (auto refusal = refused(r, state)) return *refusal;
        if (!r.fields.is_object() || !r.fields.contains("status") || !r.fields["status"].is_string())
            return error_reply(422, "A status report names its status", "invalid_request");
        state["jobReports"][r.params.at("job")].push_back(r.fields["status"]);
        return Reply::no_content();
    });

    platform.route("POST", job + "/unhealthy", "controller.unhealthy", [](const Request& r, Json& state) {
        if (auto refusal = refused(r, state)) return *refusal;
        state["unhealthy"].push_back(r.params.at("job"));
        return Reply::no_content();
    });
}

}  // namespace tarvo_fakes
