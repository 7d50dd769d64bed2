// The fake platform's organization, project, dataset, simulator and job operations.

#include <algorithm>

#include "fakes/fake_platform.hpp"

namespace tarvo_fakes {
namespace {

using Json = FakePlatform::Json;

// One no-content reply shared by the routes that answer without a body.
const Reply k_done = Reply::no_content();

// Turns a counter into a fixed-width time within one hour: n = 125 gives minute 02 and second 05,
// so the text ends 00:02:05Z. Fixed widths make text order match number order, which the job
// list's sort relies on, but only below 3600; n = 3600 wraps to 00:00:00.
std::string timestamp(long long n) {
    char text[32];
    std::snprintf(text, sizeof(text), "2026-01-01T00:%02lld:%02lldZ", (n / 60) % 60, n % 60);
    return text;
}

// Returns the first record whose key equals value, or null; an empty org matches any organization.
// The pointer points into list and only holds until that list grows or shrinks.
Json* find(Json& list, const char* key, const std::string& value, const std::string& org = {}) {
    for (Json& record : list)
        if (record.value(key, "") == value && (org.empty() || record.value("organizationId", "") == org))
            return &record;
    return nullptr;
}

// An absent query parameter reads as empty, so the filters below treat absent and empty alike.
std::string query(const Request& request, const char* name) { return request.query_value(name).value_or(""); }

// True unless body is an object holding key as non-empty text.
bool missing_text(const Json& body, const char* key) {
    return !body.is_object() || !body.contains(key) || !body[key].is_string() || body[key].get<std::string>().empty();
}

Reply invalid(const std::string& what) { return error_reply(422, what, "invalid_request"); }

// Erases from a copy, so the stored record keeps its private keys.
Json without_private(Json record, std::initializer_list<const char*> keys) {
    for (const char* key : keys) record.erase(key);
    return record;
}

}  // namespace

void add_organization_routes(FakePlatform& platform) {
    // Sends the organizations section as stored; operator[] creates it as null when absent, so an
    // empty state answers null.
    platform.route("GET", "/v1/organizations", "organizations.list",
                   [](const Request&, Json& state) { return Reply::json(state["organizations"]); });

    platform.route("GET", "/v1/organizations/{org}/projects", "projects.list", [](const Request& r, Json& state) {
        return Reply::json(in_organization(state, "projects", r.params.at("org")));
    });

    platform.route("GET", "/v1/organizations/{org}/projects/{project}/simulators", "projects.simulators.list",
                   [](const Request& r, Json& state) {
                       // The project must exist in the path's organization, or the reply is 404.
                       if (!find(state["projects"], "id", r.params.at("project"), r.params.at("org")))
                           return error_reply(404, "No such project", "not_found");
                       const Json ids = state["projectSimulators"].value(r.params.at("project"), Json::array());
                       return Reply::json({{"simulatorIds", ids}});
                   });

    platform.route("PUT", "/v1/organizations/{org}/projects/{project}/simulators/{sim}", "projects.simulators.link",
                   [](const Request& r, Json& state) {
                       if (!find(state["projects"], "id", r.params.at("project"), r.params.at("org")))
                           return error_reply(404, "No such project", "not_found");
                       // Linking is idempotent: a sim already listed is not added twice, and the
                       // reply is the same.
                       Json& ids = state["projectSimulators"][r.params.at("project")];
                       if (!ids.is_array()) ids = Json::array();
                       if (std::find(ids.begin(), ids.end(), r.params.at("sim")) == ids.end())
                           ids.push_back(r.params.at("sim"));
                       return k_done;
                   });
}

void add_dataset_routes(FakePlatform& platform) {
    platform.route("GET", "/v1/organizations/{org}/datasets/reattachable", "datasets.find_reattachable",
                   [](const Request& r, Json& state) {
                       // Finds a deleted (unstaged) dataset of the organization with the queried
                       // clusterId and contentMd5, answering just its name and id, or null when
                       // none matches; with a query value absent, only datasets whose field is
                       // empty or absent can match.
                       for (const Json& d : in_organization(state, "datasets", r.params.at("org"))) {
                           if (d.value("unstaged", false) && d.value("clusterId", "") == query(r, "clusterId") &&
                               d.value("contentMd5", "") == query(r, "contentMd5")) {
                               return Reply::json({{"name", d["name"]}, {"id", d["id"]}});
                           }
                       }
                       return Reply::json(nullptr);
                   });

    platform.route("GET", "/v1/organizations/{org}/datasets", "datasets.list", [](const Request& r, Json& state) {
        Json out = Json::array();
        for (const Json& d : in_organization(state, "datasets", r.params.at("org"))) {
            // Deleted datasets are hidden; the clusterId filter applies only when one is given.
            if (d.value("unstaged", false)) continue;
            if (!query(r, "clusterId").empty() && d.value("clusterId", "") != query(r, "clusterId")) continue;
            out.push_back(without_private(d, {"unstaged"}));
        }
        return Reply::json(out);
    });

    // Copies only the listed keys the body carries, leaving others as they were, and always marks
    // the record staged, so updating a deleted dataset brings it back.
    const auto write = [](const Request& r, Json& record) {
        for (const char* key :
             {"clusterId", "contentMd5", "filename", "hasUnits", "introspection", "sidecar", "rowCount", "cycles"}) {
            if (r.fields.contains(key)) record[key] = r.fields[key];
        }
        record["unstaged"] = false;
    };

    platform.route("POST", "/v1/organizations/{org}/datasets", "datasets.register",
                   [write](const Request& r, Json& state) {
                       // name, uuid and clusterId must each be non-empty text; the uuid becomes
                       // the dataset id.
                       for (const char* key : {"name", "uuid", "clusterId"})
                           if (missing_text(r.fields, key)) return invalid(std::string(key) + " is required");
                       const std::string id = r.fields["uuid"];
                       // The search spans all organizations: a live dataset with this uuid
                       // anywhere gives 409, while a deleted one is replaced whole by the new
                       // record, dropping fields the body does not resend.
                       Json* existing = find(state["datasets"], "id", id);
                       if (existing != nullptr && !existing->value("unstaged", false)) {
                           return error_reply(409, "A dataset with this id is registered already", "dataset_exists");
                       }
                       Json record = {{"id", id},
                                      {"name", r.fields["name"]},
                                      {"organizationId", r.params.at("org")},
                                      {"createdBy", "tester@example.com"},
                                      {"createdAt", timestamp(next_number(state))}};
                       write(r, record);
                       if (existing != nullptr) {
                           *existing = record;
                       } else {
                           state["datasets"].push_back(record);
                       }
                       return Reply::json(without_private(record, {"unstaged"}), 201);
                   });

    platform.route("PATCH", "/v1/organizations/{org}/datasets/{dataset}", "datasets.update",
                   [write](const Request& r, Json& state) {
                       // Unlike register, the lookup is scoped to the path's organization, and
                       // clusterId is required on every update even when unchanged.
                       Json* record = find(state["datasets"], "id", r.params.at("dataset"), r.params.at("org"));
                       if (record == nullptr) return error_reply(404, "No such dataset", "not_found");
                       if (missing_text(r.fields, "clusterId")) return invalid("clusterId is required");
                       write(r, *record);
                       return Reply::json(without_private(*record, {"unstaged"}));
                   });

    platform.route("DELETE", "/v1/organizations/{org}/datasets/{dataset}", "datasets.delete",
                   [](const Request& r, Json& state) {
                       // Deletion only marks the record unstaged and answers no content even for
                       // an unknown id; the kept record is what find_reattachable looks for and
                       // what register may replace.
                       if (Json* record = find(state["datasets"], "id", r.params.at("dataset"), r.params.at("org")))
                           (*record)["unstaged"] = true;
                       return k_done;
                   });
}

void add_simulator_routes(FakePlatform& platform) {
    platform.route("GET", "/v1/organizations/{org}/simulators", "sims.list", [](const Request& r, Json& state) {
        return Reply::json(in_organization(state, "simulators", r.params.at("org")));
    });

    const std::string report = "/v1/organizations/{org}/simulators/{sim}/implementations/{impl}/report";
    platform.route("POST", report, "sims.publish_report_start", [](const Request& r, Json& state) {
        if (missing_text(r.fields, "datasetId")) return invalid("datasetId is required");
        // For example, a next number of 4 gives job report-4 and run run-4; a claim stored under
        // reportClaims for sim/impl then overrides any of these members, jobId included.
        const long long n = next_number(state);
        Json claim = {{"jobId", "report-" + std::to_string(n)},
                      {"simulatorId", r.params.at("sim")},
                      {"simulatorImplementationId", r.params.at("impl")},
                      {"validationRunId", "run-" + std::to_string(n)},
                      {"maxLagSteps", 5}};
        const std::string key = r.params.at("sim") + "/" + r.params.at("impl");
        if (state["reportClaims"].contains(key)) claim.update(state["reportClaims"][key]);
        // Creates the empty submission list under the final jobId; submit accepts only jobs that
        // have one.
        state["reportSubmissions"][claim["jobId"].get<std::string>()] = Json::array();
        return Reply::json(claim, 201);
    });

    platform.route("POST", report + "/{job}", "sims.publish_report_submit", [](const Request& r, Json& state) {
        // operator[] leaves a null entry for an unknown job, which is not an array and so answers
        // 404.
        Json& submissions = state["reportSubmissions"][r.params.at("job")];
        if (!submissions.is_array()) return error_reply(404, "No such report job", "not_found");
        submissions.push_back(r.fields);
        return k_done;
    });

    platform.route("GET", report + "/{job}", "sims.publish_report_status", [](const Request& r, Json& state) {
        // Statuses queued for this job are read first, then the shared ones under *. Each read
        // removes the front entry except the last, which is then repeated: [a, b] answers a, b, b
        // and so on.
        for (const std::string& key : {r.params.at("job"), std::string("*")}) {
            Json& statuses = state["reportStatuses"][key];
            if (!statuses.is_array() || statuses.empty()) continue;
            Json status = statuses.front();
            if (statuses.size() > 1) statuses.erase(statuses.begin());
            return Reply::json(status);
        }
        // With nothing queued, the build is reported as not mapped.
        return Reply::json({{"buildMapped", false}});
    });
}

// Adds a simulator job and returns a reference to it inside simulatorJobs, which holds until that
// list changes; without a queued script the job will report done with an empty result and no log.
Json& add_job(Json& state, const std::string& org, const std::string& operation, const Json& fields) {
    Json script = {{"statuses", {"done"}}, {"result", Json::object()}, {"statusLog", ""}};
    Json& scripts = state["jobScripts"][operation];
    // Scripts queued per operation are used one per job, front first.
    if (scripts.is_array() && !scripts.empty()) {
        script = scripts.front();
        scripts.erase(scripts.begin());
    }
    // One number serves both id and createdAt, so 12 gives job-12 created at second 12.
    const long long n = next_number(state);
    Json job = {{"id", "job-" + std::to_string(n)},
                {"organizationId", org},
                {"operation", operation},
                {"status", "queued"},
                {"createdAt", timestamp(n)},
                {"pendingStatuses", script["statuses"]},
                {"pendingResult", script["result"]},
                {"pendingStatusLog", script["statusLog"]}};
    // Only these body members are copied onto the job.
    for (const char* key : {"datasetUuid", "simulatorUuid", "simulatorName", "params"})
        if (fields.contains(key)) job[key] = fields[key];
    // datasetName is filled only when a dataset with that uuid exists in the same organization.
    if (const Json* dataset = find(state["datasets"], "id", job.value("datasetUuid", ""), org))
        job["datasetName"] = (*dataset)["name"];
    state["simulatorJobs"].push_back(job);
    return state["simulatorJobs"].back();
}

void add_simulator_job_routes(FakePlatform& platform) {
    platform.route("POST", "/v1/organizations/{org}/simulator-jobs", "simulator_jobs.submit",
                   [](const Request& r, Json& state) {
                       if (missing_text(r.fields, "operation")) return invalid("operation is required");
                       const std::string operation = r.fields["operation"];
                       // cluster_sims is answered by fan_out_cluster_sims and does not go through
                       // add_job.
                       if (operation == "cluster_sims") return fan_out_cluster_sims(r, state);
                       const Json& job = add_job(state, r.params.at("org"), operation, r.fields);
                       return Reply::json({{"jobId", job["id"]}}, 201);
                   });

    platform.route(
        "GET", "/v1/organizations/{org}/simulator-jobs/{job}", "simulator_jobs.get", [](const Request& r, Json& state) {
            Json* job = find(state["simulatorJobs"], "id", r.params.at("job"), r.params.at("org"));
            if (job == nullptr) return error_reply(404, "No such job", "not_found");
            Json& pending = (*job)["pendingStatuses"];
            // Each poll advances the job one scripted status: with statuses [running, done] the
            // first get answers running, the second done, and later gets keep done; a job never
            // polled stays queued.
            if (pending.is_array() && !pending.empty()) {
                (*job)["status"] = pending.front();
                pending.erase(pending.begin());
                // The result and any non-empty status log appear only when the last scripted
                // status is taken.
                if (pending.empty()) {
                    (*job)["result"] = (*job)["pendingResult"];
                    const std::string log = job->value("pendingStatusLog", "");
                    if (!log.empty()) (*job)["statusLog"] = log;
                }
            }
            return Reply::json(without_private(*job, {"pendingStatuses", "pendingResult", "pendingStatusLog"}));
        });

    platform.route(
        "GET", "/v1/organizations/{org}/simulator-jobs", "simulator_jobs.list", [](const Request& r, Json& state) {
            std::vector<Json> jobs;
            for (const Json& job : in_organization(state, "simulatorJobs", r.params.at("org"))) {
                bool keep = true;
                // Each of these filters applies only when its query value is non-empty.
                for (const char* key : {"operation", "status", "datasetUuid"})
                    keep = keep && (query(r, key).empty() || job.value(key, "") == query(r, key));
                if (keep)
                    jobs.push_back(without_private(job, {"pendingStatuses", "pendingResult", "pendingStatusLog"}));
            }
            // Newest first by createdAt text; the stable sort keeps insertion order among equal
            // stamps, as after the timestamp wraps.
            std::stable_sort(jobs.begin(), jobs.end(), [](const Json& a, const Json& b) {
                return a.value("createdAt", "") > b.value("createdAt", "");
            });
            return Reply::json(jobs);
        });

    // The scenarios are the "scenarios" of the convert job's result ({"name"} each);
    // one the project holds by name already is skipped.
    platform.route("POST", "/v1/organizations/{org}/simulator-jobs/{job}/publish-scenarios",
                   "simulator_jobs.publish_scenarios", [](const Request& r, Json& state) {
                       const std::string org = r.params.at("org");
                       const Json* job = find(state["simulatorJobs"], "id", r.params.at("job"), org);
                       if (job == nullptr) return error_reply(404, "No such job", "not_found");
                       // Status done is reached only by polling the job through
                       // simulator_jobs.get, so a conversion must be polled to completion first.
                       if (job->value("operation", "") != "cluster_convert" || job->value("status", "") != "done")
                           return error_reply(409, "The job is no finished cluster conversion", "job_not_converted");
                       if (missing_text(r.fields, "projectId")) return invalid("projectId is required");
                       const std::string project = r.fields["projectId"];
                       if (!find(state["projects"], "id", project, org))
                           return error_reply(404, "No such project", "not_found");
                       Json answer = {{"created", Json::array()}, {"skipped", Json::array()}};
                       const auto result = job->find("result");
                       // A result that is absent or not an object counts as no scenarios.
                       const Json scenarios = result != job->end() && result->is_object()
                                                  ? result->value("scenarios", Json::array())
                                                  : Json::array();
                       for (const Json& scenario : scenarios) {
                           const std::string name = scenario.value("name", "");
                           // Only the first scenario of that name in the organization is checked,
                           // and it causes a skip only when it is in the target project; a name
                           // repeated in one request is created once and then skipped, because the
                           // first push makes it found.
                           Json* held = find(state["scenarios"], "name", name, org);
                           if (held != nullptr && held->value("projectId", "") == project) {
                               answer["skipped"].push_back(name);
                               continue;
                           }
                           Json record = {{"id", "scenario-" + std::to_string(next_number(state))},
                                          {"name", name},
                                          {"projectId", project},
                                          {"organizationId", org}};
                           state["scenarios"].push_back(record);
                           answer["created"].push_back({{"name", name}, {"id", record["id"]}});
                       }
                       // Answers 201 even when every scenario was skipped.
                       return Reply::json(answer, 201);
                   });

    platform.route("GET", "/v1/organizations/{org}/clusters/{cluster}/ml-limits", "ml.limits",
                   [](const Request& r, Json& state) {
                       // Limits are keyed by cluster id; an unknown cluster, or no mlLimits at
                       // all, answers 404.
                       const Json& limits = state["mlLimits"];
                       if (!limits.contains(r.params.at("cluster")))
                           return error_reply(404, "No such cluster", "not_found");
                       return Reply::json(limits[r.params.at("cluster")]);
                   });
}

}  // namespace tarvo_fakes
