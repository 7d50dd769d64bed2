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
//   organizations, projects          Organization and Project records
//   projectSimulators                project id -> list of simulator ids
//   simulators, datasets             records, each with its "organizationId"; a dataset with
//                                    "unstaged": true is retired (found only for reattachment)
//   simulatorJobs                    SimulatorJob records; "pendingStatuses" (list), "pendingResult"
//                                    and "pendingStatusLog" script what later polls see
//   jobScripts                       operation -> list of scripts taken by the next submissions
//   mlLimits                         cluster id -> MlLimits
//   reportClaims                     "<sim>/<implementation>" -> members added to the report claim
//   reportStatuses                   report job id -> status records, one per poll, the last repeating
//   reportSubmissions                report job id -> the bodies submitted
//   authorize                        {"error", "error_description"}: the next sign-in in the browser fails so
// Every /v1 request needs "Authorization: Bearer <one of tokens>", else 401.
//
// Every request is journaled with the name of the client operation it serves
// ("datasets.list", "oauth.token"; "unmatched" for none). refuse() makes the
// next requests of an operation fail with a status and the error body.
//
// Adding an operation: register a route in the constructor's list (or from a
// new fake_platform_<area>.cpp through on()) with its method, its path pattern
// ("/v1/organizations/{org}/things/{thing}": each {name} one path segment,
// decoded, in FakeRequest::params), the client's operation name, and a
// handler that reads and changes the state and returns a reply.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace tarvo_fakes {

struct FakeRequest {
    std::string operation;
    std::string method;
    std::string path;                           // as sent, still percent-encoded
    std::map<std::string, std::string> params;  // path segments named in the pattern, decoded
    std::map<std::string, std::string> query;   // decoded
    nlohmann::ordered_json body;                // the JSON body, or the form fields as an object; null when none
    std::string authorization;                  // the header as received
};

struct FakeReply {
    int status = 200;
    nlohmann::ordered_json body = nullptr;  // sent as JSON ("null" too), except with status 204
    std::string location = {};              // a redirect's target
    std::string html = {};                  // a page for the browser instead of JSON
};

class FakePlatform {
public:
    using Json = nlohmann::ordered_json;
    using Handler = std::function<FakeReply(const FakeRequest& request, Json& state)>;

    struct JobScript {
        std::vector<std::string> statuses = {"done"};  // one per poll, the last one stays
        Json result = Json::object();                  // shown once the last status is reached
        std::string status_log = {};
    };

    explicit FakePlatform(Json fixture = Json::object());
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // Serves on a free port of 127.0.0.1; add routes before.
    FakePlatform& start();
    std::string url() const { return m_server.url(); }

    Json state() const;
    void update(const std::function<void(Json& state)>& change);

    // The next `times` requests of `operation` are answered with `status` and
    // {"detail", "code"} (for "oauth." operations {"error": code, "error_description": detail}).
    void refuse(const std::string& operation, int status, const std::string& detail,
                std::optional<std::string> code = std::nullopt, int times = 1);

    // The next request of `operation` is answered only after `wait` (the state is not held meanwhile,
    // and the platform's destruction ends the wait), so a test can act while the client waits.
    void delay(const std::string& operation, std::chrono::milliseconds wait);

    // The next job submitted for `operation` goes through this script.
    void script_job(const std::string& operation, const JobScript& script);

    // Every access token issued or seeded stops working (refresh tokens still do).
    void expire_access_tokens();

    std::vector<FakeRequest> journal() const;
    std::vector<FakeRequest> calls(const std::string& operation) const;

    // Adds a route; later routes are tried after earlier ones.
    void on(const std::string& method, const std::string& pattern, const std::string& operation, Handler handler,
            bool needs_token = true);

private:
    struct Route {
        std::string method;
        std::regex pattern;
        std::vector<std::string> names;
        std::string operation;
        Handler handler;
        bool needs_token;
    };
    struct PendingRefusal {
        int status;
        std::string detail;
        std::optional<std::string> code;
        int times;
    };

    void dispatch(const httplib::Request& request, httplib::Response& response);

    mutable std::mutex m_mutex;
    std::condition_variable m_stopping_changed;
    bool m_stopping = false;
    std::map<std::string, std::chrono::milliseconds> m_delays;
    Json m_state;
    std::vector<Route> m_routes;
    std::vector<FakeRequest> m_journal;
    std::map<std::string, PendingRefusal> m_refusals;
    LoopbackServer m_server;
};

// For in-process tests of code that talks to the platform: HOME is a
// temporary folder whose saved session signs in to `platform` with `token`, and
// TARVO_URL_API is the platform's address, until this goes out of scope.
class SignedInHome {
public:
    explicit SignedInHome(const FakePlatform& platform, const std::string& token = "test-token");
    ~SignedInHome();
    SignedInHome(const SignedInHome&) = delete;
    SignedInHome& operator=(const SignedInHome&) = delete;

    const std::filesystem::path& path() const { return m_home.path(); }

private:
    tarvo_test::TempDir m_home;
    std::optional<std::string> m_previous_home;
    std::optional<std::string> m_previous_url;
};

// Routes of the areas of the platform; each adds its operations to the fake.
void add_organization_routes(FakePlatform& platform);
void add_dataset_routes(FakePlatform& platform);
void add_simulator_routes(FakePlatform& platform);
void add_simulator_job_routes(FakePlatform& platform);
void add_sign_in_routes(FakePlatform& platform);

// A reply with the platform's error body.
FakeReply error_reply(int status, const std::string& detail, const std::string& code);

// A number that no earlier call returned: for ids and time stamps.
long long next_number(FakePlatform::Json& state);

// The records of `section` whose "organizationId" is `org`.
FakePlatform::Json in_organization(const FakePlatform::Json& state, const char* section, const std::string& org);

}  // namespace tarvo_fakes
