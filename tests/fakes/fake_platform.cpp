/*
 * A fake platform server built on HttpPeer. The constructor turns the fixture into a JSON object
 * that holds every standard section, installs a guard that checks bearer tokens on /v1 paths and
 * rejects bodies that are not JSON, then registers each area's routes. All state access goes
 * through m_state_mutex, and route() wraps every state handler so it runs with that lock held. The
 * helpers error_reply, next_number and in_organization at the end are shared by the area files.
 */
#include "fakes/fake_platform.hpp"

#include "tarvo_api/auth/session.hpp"

namespace tarvo_fakes {
namespace {

using Json = FakePlatform::Json;

// The sections every fixture has, empty when it does not name them.
const std::pair<const char*, Json> k_sections[] = {
    {"tokens", Json::array()},          {"refreshTokens", Json::array()},      {"revoked", Json::array()},
    {"organizations", Json::array()},   {"projects", Json::array()},           {"projectSimulators", Json::object()},
    {"simulators", Json::array()},      {"datasets", Json::array()},           {"simulatorJobs", Json::array()},
    {"jobScripts", Json::object()},     {"mlLimits", Json::object()},          {"reportClaims", Json::object()},
    {"reportStatuses", Json::object()}, {"reportSubmissions", Json::object()},
};

// Linear scan. An item that is not a string never equals `value`.
bool contains(const Json& list, const std::string& value) {
    for (const Json& item : list)
        if (item == value) return true;
    return false;
}

}  // namespace

FakePlatform::FakePlatform(Json fixture)
    : HttpPeer("fake platform", error_reply(404, "Not found", "not_found")), m_state(std::move(fixture)) {
    // A fixture that is not an object, such as null or an array, is replaced so that the sections
    // can be added to it.
    if (!m_state.is_object()) m_state = Json::object();
    // Sections the fixture gives are kept as they are. Only missing ones are filled, so handlers
    // can use at() on any of them without throwing.
    for (const auto& [name, empty] : k_sections)
        if (!m_state.contains(name)) m_state[name] = empty;

    // The guard runs ahead of the routes. Returning nullopt lets the request through to its
    // handler.
    set_guard([this](const Request& call) -> std::optional<Reply> {
        const std::string bearer = "Bearer ";
        const std::string authorization = call.header("authorization").value_or("");
        // A header without the "Bearer " prefix gives an empty token.
        const std::string token = authorization.starts_with(bearer) ? authorization.substr(bearer.size()) : "";
        bool known = false;
        {
            const std::lock_guard lock(m_state_mutex);
            known = contains(m_state.at("tokens"), token);
        }
        // Paths outside /v1, such as sign-in and /cluster-auth, pass without a token.
        // Authentication is checked before the body, so an unauthenticated request with a bad body
        // gets 401, not 400.
        if (call.path.starts_with("/v1/") && !known) return error_reply(401, "Not authenticated", "not_authenticated");
        if (call.body_is_bad_json) return error_reply(400, "The body is not JSON", "invalid_body");
        return std::nullopt;
    });

    add_sign_in_routes(*this);
    add_organization_routes(*this);
    add_dataset_routes(*this);
    add_simulator_routes(*this);
    add_simulator_job_routes(*this);
    add_cluster_routes(*this);
    add_job_routes(*this);
    add_controller_routes(*this);
    add_guidance_routes(*this);
    add_scenario_routes(*this);
    add_simulator_publish_routes(*this);
    add_plugin_routes(*this);
}

// Stops serving before the members are destroyed, because handlers capture `this` and use m_state
// and its mutex.
FakePlatform::~FakePlatform() { stop(); }

// Returns *this so construction and start can be chained.
FakePlatform& FakePlatform::start() {
    HttpPeer::start();
    return *this;
}

// Returns a copy taken under the lock, so the caller can read it while requests keep changing the
// state.
Json FakePlatform::state() const {
    const std::lock_guard lock(m_state_mutex);
    return m_state;
}

// `change` runs with the lock held. It must not call state() or update() itself, since the mutex
// would be locked twice.
void FakePlatform::update(const std::function<void(Json&)>& change) {
    const std::lock_guard lock(m_state_mutex);
    change(m_state);
}

// For example, refuse("oauth.token", 400, "bad") gives {"error": "server_error",
// "error_description": "bad"}, and refuse("datasets.list", 500, "boom") gives {"detail": "boom"}
// with no "code".
void FakePlatform::refuse(const std::string& operation, int status, const std::string& detail,
                          std::optional<std::string> code, int times) {
    Json body;
    if (operation.starts_with("oauth.")) {
        body = {{"error", code.value_or("server_error")}, {"error_description", detail}};
    } else {
        body = {{"detail", detail}};
        if (code) body["code"] = *code;
    }
    HttpPeer::refuse(operation, status, body, times);
}

// Each call appends, so scripts for one operation queue up in call order. push_back turns a
// missing entry into an array.
void FakePlatform::script_job(const std::string& operation, const JobScript& script) {
    const std::lock_guard lock(m_state_mutex);
    m_state["jobScripts"][operation].push_back(
        {{"statuses", script.statuses}, {"result", script.result}, {"statusLog", script.status_log}});
}

// Refresh tokens are left alone, so a client can still get a new access token.
void FakePlatform::expire_access_tokens() {
    const std::lock_guard lock(m_state_mutex);
    m_state["tokens"] = Json::array();
}

// The wrapper holds the state lock for the handler's whole run, so a handler's read and change of
// the state are one step.
void FakePlatform::route(const std::string& method, const std::string& pattern, const std::string& operation,
                         StateHandler handler) {
    HttpPeer::route(method, pattern, operation, [this, handler = std::move(handler)](const Request& request) {
        const std::lock_guard lock(m_state_mutex);
        return handler(request, m_state);
    });
}

// The environment is set in the initializer list, before save() runs.
SignedInHome::SignedInHome(const FakePlatform& platform, const std::string& token)
    : m_env{{"HOME", m_home.path().string()}, {"TARVO_URL_API", platform.url()}} {
    tarvo_api::auth::session::save(platform.url(), {.access_token = token, .refresh_token = {}});
}

Reply error_reply(int status, const std::string& detail, const std::string& code) {
    return Reply::json({{"detail", detail}, {"code", code}}, status);
}

// With no "nextNumber" this returns 1 and stores 2, and the next call returns 2. One counter
// serves every kind of id and time stamp.
long long next_number(Json& state) {
    const long long n = state.value("nextNumber", 1LL);
    state["nextNumber"] = n + 1;
    return n;
}

// A record without "organizationId" compares as "", so it does not match any non-empty org.
Json in_organization(const Json& state, const char* section, const std::string& org) {
    Json out = Json::array();
    for (const Json& record : state.at(section))
        if (record.value("organizationId", "") == org) out.push_back(record);
    return out;
}

}  // namespace tarvo_fakes
