#include "fakes/fake_platform.hpp"

#include <cstdlib>

#include "http/http.hpp"
#include "tarvo_api/auth/loopback.hpp"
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

bool contains(const Json& list, const std::string& value) {
    for (const Json& item : list)
        if (item == value) return true;
    return false;
}

}  // namespace

FakePlatform::FakePlatform(Json fixture) : m_state(std::move(fixture)) {
    if (!m_state.is_object()) m_state = Json::object();
    for (const auto& [name, empty] : k_sections)
        if (!m_state.contains(name)) m_state[name] = empty;

    add_sign_in_routes(*this);
    add_organization_routes(*this);
    add_dataset_routes(*this);
    add_simulator_routes(*this);
    add_simulator_job_routes(*this);

    httplib::Server& server = m_server.server();
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
}

FakePlatform::~FakePlatform() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopping_changed.notify_all();
    m_server.stop();
}

void FakePlatform::delay(const std::string& operation, std::chrono::milliseconds wait) {
    const std::lock_guard lock(m_mutex);
    m_delays[operation] = wait;
}

FakePlatform& FakePlatform::start() {
    m_server.start();
    return *this;
}

Json FakePlatform::state() const {
    const std::lock_guard lock(m_mutex);
    return m_state;
}

void FakePlatform::update(const std::function<void(Json&)>& change) {
    const std::lock_guard lock(m_mutex);
    change(m_state);
}

void FakePlatform::refuse(const std::string& operation, int status, const std::string& detail,
                          std::optional<std::string> code, int times) {
    const std::lock_guard lock(m_mutex);
    m_refusals[operation] = {status, detail, std::move(code), times};
}

void FakePlatform::script_job(const std::string& operation, const JobScript& script) {
    const std::lock_guard lock(m_mutex);
    m_state["jobScripts"][operation].push_back(
        {{"statuses", script.statuses}, {"result", script.result}, {"statusLog", script.status_log}});
}

void FakePlatform::expire_access_tokens() {
    const std::lock_guard lock(m_mutex);
    m_state["tokens"] = Json::array();
}

std::vector<FakeRequest> FakePlatform::journal() const {
    const std::lock_guard lock(m_mutex);
    return m_journal;
}

std::vector<FakeRequest> FakePlatform::calls(const std::string& operation) const {
    std::vector<FakeRequest> out;
    for (FakeRequest& call : journal())
        if (call.operation == operation) out.push_back(std::move(call));
    return out;
}

void FakePlatform::on(const std::string& method, const std::string& pattern, const std::string& operation,
                      Handler handler, bool needs_token) {
    std::string expression;
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t open = pattern.find('{', at);
        if (open == std::string::npos) {
            expression += pattern.substr(at);
            break;
        }
        const std::size_t close = pattern.find('}', open);
        expression += pattern.substr(at, open - at) + "([^/]+)";
        names.push_back(pattern.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    m_routes.push_back({method, std::regex(expression), std::move(names), operation, std::move(handler), needs_token});
}

void FakePlatform::dispatch(const httplib::Request& request, httplib::Response& response) {
    FakeRequest call{.method = request.method, .authorization = request.get_header_value("Authorization")};
    const std::size_t question = request.target.find('?');
    call.path = request.target.substr(0, question);
    if (question != std::string::npos)
        call.query = tarvo_api::auth::loopback::parse_query(request.target.substr(question + 1));
    const std::string type = request.get_header_value("Content-Type");
    bool bad_body = false;
    if (type.starts_with("application/json") && !request.body.empty()) {
        try {
            call.body = Json::parse(request.body);
        } catch (const Json::parse_error&) {
            bad_body = true;
        }
    } else if (type.starts_with("application/x-www-form-urlencoded")) {
        call.body = Json::object();
        for (const auto& [name, value] : tarvo_api::auth::loopback::parse_query(request.body)) call.body[name] = value;
    }

    const Route* route = nullptr;
    for (const Route& candidate : m_routes) {
        std::smatch match;
        if (candidate.method != request.method || !std::regex_match(call.path, match, candidate.pattern)) continue;
        route = &candidate;
        for (std::size_t i = 0; i < candidate.names.size(); ++i)
            call.params[candidate.names[i]] = http::decode(match[i + 1].str());
        break;
    }
    call.operation = route != nullptr ? route->operation : "unmatched";

    FakeReply reply;
    {
        std::unique_lock lock(m_mutex);
        m_journal.push_back(call);
        if (const auto delay = m_delays.find(call.operation); delay != m_delays.end()) {
            const std::chrono::milliseconds wait = delay->second;
            m_delays.erase(delay);
            m_stopping_changed.wait_for(lock, wait, [this] { return m_stopping; });
        }
        const std::string bearer = "Bearer ";
        const std::string token =
            call.authorization.starts_with(bearer) ? call.authorization.substr(bearer.size()) : std::string();
        auto refusal = m_refusals.find(call.operation);
        if (route == nullptr) {
            reply = error_reply(404, "Not found", "not_found");
        } else if (route->needs_token && !contains(m_state.at("tokens"), token)) {
            reply = error_reply(401, "Not authenticated", "not_authenticated");
        } else if (bad_body) {
            reply = error_reply(400, "The body is not JSON", "invalid_body");
        } else if (refusal != m_refusals.end() && refusal->second.times > 0) {
            --refusal->second.times;
            const PendingRefusal& r = refusal->second;
            if (call.operation.starts_with("oauth.")) {
                reply = {.status = r.status,
                         .body = {{"error", r.code.value_or("server_error")}, {"error_description", r.detail}}};
            } else {
                reply = {.status = r.status, .body = {{"detail", r.detail}}};
                if (r.code) reply.body["code"] = *r.code;
            }
        } else {
            reply = route->handler(call, m_state);
        }
    }

    response.status = reply.status;
    if (!reply.location.empty()) response.set_header("Location", reply.location);
    if (!reply.html.empty()) {
        response.set_content(reply.html, "text/html");
    } else if (reply.status != 204 && reply.location.empty()) {
        response.set_content(reply.body.dump(), "application/json");  // null too: "nothing found"
    }
}

namespace {

std::optional<std::string> replace_env(const char* name, const std::string& value) {
    std::optional<std::string> previous;
    if (const char* old = std::getenv(name)) previous = old;
    setenv(name, value.c_str(), 1);
    return previous;
}

void restore_env(const char* name, const std::optional<std::string>& previous) {
    if (previous) {
        setenv(name, previous->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace

SignedInHome::SignedInHome(const FakePlatform& platform, const std::string& token)
    : m_previous_home(replace_env("HOME", m_home.path().string())),
      m_previous_url(replace_env("TARVO_URL_API", platform.url())) {
    tarvo_api::auth::session::save(platform.url(), {.access_token = token, .refresh_token = {}});
}

SignedInHome::~SignedInHome() {
    restore_env("HOME", m_previous_home);
    restore_env("TARVO_URL_API", m_previous_url);
}

FakeReply error_reply(int status, const std::string& detail, const std::string& code) {
    return {.status = status, .body = {{"detail", detail}, {"code", code}}};
}

long long next_number(Json& state) {
    const long long n = state.value("nextNumber", 1LL);
    state["nextNumber"] = n + 1;
    return n;
}

Json in_organization(const Json& state, const char* section, const std::string& org) {
    Json out = Json::array();
    for (const Json& record : state.at(section))
        if (record.value("organizationId", "") == org) out.push_back(record);
    return out;
}

}  // namespace tarvo_fakes
