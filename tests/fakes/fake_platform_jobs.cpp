// The fake platform's orchestrations and training jobs.
//
// State: "orchestrations", records {"id", "name", "organizationId",
// "projectId"}; "trainingJobs", records {"id", "organizationId",
// "projectId", "orchestrationId", "status", "fields"} (the submitted body).

#include "fakes/fake_platform.hpp"

namespace tarvo_fakes {
namespace {

using Json = FakePlatform::Json;

// Returns the named list, first putting an empty array in place of a missing or non-array value.
Json& section(Json& state, const char* name) {
    if (!state.contains(name) || !state[name].is_array()) state[name] = Json::array();
    return state[name];
}

// Compares ids as text: a record's id may be a number.
std::string id_text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

void add_job_routes(FakePlatform& platform) {
    const std::string orchestrations = "/v1/organizations/{org}/projects/{project}/orchestrations";

    // There is no project check: an unknown project or organization simply lists nothing.
    platform.route("GET", orchestrations, "orchestrations.list", [](const Request& r, Json& state) {
        Json found = Json::array();
        for (const Json& record : section(state, "orchestrations"))
            if (record.value("organizationId", "") == r.params.at("org") &&
                record.value("projectId", "") == r.params.at("project"))
                found.push_back(record);
        return Reply::json(found);
    });

    platform.route("POST", orchestrations + "/{orchestration}/jobs", "jobs.submit", [](const Request& r, Json& state) {
        // The orchestration must exist under the path's organization and project; ids are compared
        // as text, so a numeric id 3 matches a path segment 3.
        bool known = false;
        for (const Json& record : section(state, "orchestrations"))
            known = known || (record.value("organizationId", "") == r.params.at("org") &&
                              record.value("projectId", "") == r.params.at("project") &&
                              id_text(record.value("id", Json())) == r.params.at("orchestration"));
        if (!known) return error_reply(404, "No such orchestration", "not_found");
        const std::string id = "job-" + std::to_string(next_number(state));
        // The whole request body is kept under fields, and every new job starts queued.
        section(state, "trainingJobs")
            .push_back({{"id", id},
                        {"organizationId", r.params.at("org")},
                        {"projectId", r.params.at("project")},
                        {"orchestrationId", r.params.at("orchestration")},
                        {"status", "queued"},
                        {"fields", r.fields}});
        // Answers with the new id only, under the default status.
        return Reply::json({{"jobId", id}});
    });

    // Looks the job up by id alone, ignoring organization and project, and only among training
    // jobs; any current status, including stopping, is overwritten.
    platform.route("POST", "/v1/jobs/{job}/stop", "jobs.stop", [](const Request& r, Json& state) {
        for (Json& job : section(state, "trainingJobs"))
            if (job.value("id", "") == r.params.at("job")) {
                job["status"] = "stopping";
                return Reply::json({{"id", job["id"]}, {"status", job["status"]}});
            }
        return error_reply(404, "No such job", "not_found");
    });
}

}  // namespace tarvo_fakes
