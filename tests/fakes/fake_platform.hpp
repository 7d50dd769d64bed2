#pragma once

// A fake of the platform web API (docs/platform-api.md) on 127.0.0.1, for
// unit tests (in-process) and e2e tests (the tarvo binary with
// TARVO_URL_API=platform.url()).
//
//   tarvo_fakes::FakePlatform platform(tarvo_fakes::FakePlatform::Json::parse(R"({
//       "tokens": ["test-token"],
//       "organizations": [{"uuid": "org-1", "name": "Acme"}]})"));
//   platform.start();
//   platform.refuse("simulator_jobs.submit", 409, "already trained", "dataset_already_trained");
//   platform.script_job("sim_train", {.statuses = {"running", "done"}, .result = {{"score", 0.9}}});
//   ... run the client ...
//   EXPECT_EQ(platform.calls("datasets.register").front().body["name"], "sales");
//
// State: one JSON document seeded from the fixture and changed by the
// requests; read it with state(), change it with update(). Its sections:
//   tokens, refreshTokens, revoked   access tokens accepted / refresh tokens / revoked tokens
//   rotateRefreshTokens              true: a refresh also issues a new refresh token, and the one
//                                    it spent is refused from then on
//   organizations, projects          Organization and Project records
//   projectSimulators                project id -> list of simulator ids
//   simulators, datasets             records, each with its "organizationId"; a dataset with
//                                    "unstaged": true is retired (found only for reattachment)
//   simulatorJobs                    SimulatorJob records; "pendingStatuses" (list), "pendingResult"
//                                    and "pendingStatusLog" script what later polls see; a submission
//                                    names its dataset ("datasetName") when the dataset is known
//   scenarios                        records {"id", "name", "projectId", "organizationId"}: what
//                                    publish_scenarios made of a "cluster_convert" job's result
//                                    {"scenarios": [{"name"}...]} (a name the project holds is skipped)
//   agents, orchestrators, perceptors  plug-in records as sent, with "organizationId" and
//                                    "projectId" (fake_platform_plugins.cpp)
//   simulatorSpaces                  sim id -> the spaces recorded for it (sim_spaces.get)
//   pluginUploads                    each plug-in package uploaded: {"kind", "id", "name", "type",
//                                    "version", "size", "md5", "saved"} (fake_platform_plugins.cpp)
//   jobScripts                       operation -> list of scripts taken by the next submissions
//   trainedClusters                  clustering job id -> ids of the clusters whose data trained a sim:
//                                    "cluster_sims" answers "dataset_already_trained" for them unless
//                                    its params allow a duplicate; every cluster it starts joins the list
//   clusterSimStatuses               clustering job id -> cluster id -> the status (text, or {"value"})
//                                    "cluster_sims" answers for that cluster instead of starting it
//   mlLimits                         cluster id -> MlLimits
//   reportClaims                     "<sim>/<implementation>" -> members added to the report claim
//   reportStatuses                   report job id -> status records, one per poll, the last repeating
//   reportSubmissions                report job id -> the bodies submitted
//   implementations                  each build uploaded: {"id", "simulatorId", "type", "size", "md5", "saved"}
//   implementationAnswers            replies the next uploads give instead of {"simulatorImplementationId"}
//                                    (null: no body)
//   authorize                        {"error", "error_description"}: the next sign-in in the browser fails so
//   clusters, clusterTokens          registered compute clusters (fake_platform_clusters.cpp)
//   guidance                         GuidanceItem records with their "projectId" and "organizationId"
//   guidanceFiles                    the uploaded reward files: {"dataUrl", "filename", "size", "md5", "projectId"}
//                                    (scenarios of a project also carry "simulatorId", "conditions", "updatedAt")
// Every /v1 request needs "Authorization: Bearer <one of tokens>", else 401.
//
// It speaks the vocabulary of every fake peer (fakes/http_peer.hpp): each
// request is journaled with the name of the client operation it serves
// ("datasets.list", "oauth.token"); script, delay and forbid take those names.
// refuse() here takes the platform's error: {"detail", "code"}.
//
// Adding an operation: one line in the add_<area>_routes() of its
// fake_platform_<area>.cpp (or a new one):
//     platform.route("GET", "/v1/organizations/{org}/things/{thing}", "things.get",
//                    [](const Request& r, Json& state) { ... return Reply::json(thing); });
// The handler runs with the state locked, reads and changes it, and returns a reply.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "fakes/http_peer.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarvo_fakes {

class FakePlatform : public HttpPeer {
public:
    using Json = tarvo_fakes::Json;
    using StateHandler = std::function<Reply(const Request& request, Json& state)>;

    struct JobScript {
        std::vector<std::string> statuses = {"done"};  // one per poll, the last one stays
        Json result = Json::object();                  // shown once the last status is reached
        std::string status_log = {};
    };

    explicit FakePlatform(Json fixture = Json::object());
    ~FakePlatform() override;

    // Serves on a free port of 127.0.0.1.
    FakePlatform& start();

    Json state() const;
    void update(const std::function<void(Json& state)>& change);

    // The next `times` requests of `operation` are answered with `status` and
    // {"detail", "code"} (for "oauth." operations {"error": code, "error_description": detail}).
    void refuse(const std::string& operation, int status, const std::string& detail,
                std::optional<std::string> code = std::nullopt, int times = 1);

    // The next job submitted for `operation` goes through this script.
    void script_job(const std::string& operation, const JobScript& script);

    // Every access token issued or seeded stops working (refresh tokens still do).
    void expire_access_tokens();

    // A route whose handler works on the state.
    using HttpPeer::route;
    // Uploaded files (sims.create_impl) are kept there, named in their parts' `saved`.
    using HttpPeer::keep_uploads_in;
    void route(const std::string& method, const std::string& pattern, const std::string& operation,
               StateHandler handler);

private:
    mutable std::mutex m_state_mutex;
    Json m_state;
};

// For in-process tests of code that talks to the platform: HOME is a
// temporary folder whose saved session signs in to `platform` with `token`, and
// TARVO_URL_API is the platform's address, until this goes out of scope.
class SignedInHome {
public:
    explicit SignedInHome(const FakePlatform& platform, const std::string& token = "test-token");

    const std::filesystem::path& path() const { return m_home.path(); }

private:
    tarvo_test::TempDir m_home;
    tarvo_test::ScopedEnv m_env;
};

// Routes of the areas of the platform; each adds its operations to the fake.
void add_organization_routes(FakePlatform& platform);
void add_dataset_routes(FakePlatform& platform);
void add_simulator_routes(FakePlatform& platform);
void add_simulator_job_routes(FakePlatform& platform);
void add_job_routes(FakePlatform& platform);         // orchestrations and training jobs (fake_platform_jobs.cpp)
void add_controller_routes(FakePlatform& platform);  // the job controller (fake_platform_controller.cpp)
void add_simulator_publish_routes(FakePlatform& platform);
void add_sign_in_routes(FakePlatform& platform);
void add_cluster_routes(FakePlatform& platform);
void add_plugin_routes(FakePlatform& platform);  // fake_platform_plugins.cpp
void add_guidance_routes(FakePlatform& platform);
void add_scenario_routes(FakePlatform& platform);

// A new job of `operation` with the submission's `fields`, taking the next script of the operation.
FakePlatform::Json& add_job(FakePlatform::Json& state, const std::string& org, const std::string& operation,
                            const FakePlatform::Json& fields);

// The answer to a "cluster_sims" submission: one "sim_train" job (and simulator) per cluster of the
// clustering's "cluster_labels", or the status that kept the cluster from training.
Reply fan_out_cluster_sims(const Request& request, FakePlatform::Json& state);

// A reply with the platform's error body.
Reply error_reply(int status, const std::string& detail, const std::string& code);

// A number that no earlier call returned: for ids and time stamps.
long long next_number(FakePlatform::Json& state);

// The records of `section` whose "organizationId" is `org`.
FakePlatform::Json in_organization(const FakePlatform::Json& state, const char* section, const std::string& org);

}  // namespace tarvo_fakes
