/*
 * The job controller client: each report is a POST to jobs/<id>/<action> under the configured
 * address, signed with the job token. The id set by set_job_id goes into every path. The heartbeat
 * thread shares m_mutex and m_wake with the destructor. It sleeps one period on the condition
 * variable, posts with the lock released and counts failures under the lock. The destructor sets
 * m_stopping and wakes it, so the join does not wait out a whole period.
 */
#include "tarvo_api/controller/service.hpp"

#include <nlohmann/json.hpp>

#include "http/http.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::controller {

const char* job_status_enum::name(JobStatusEnum status) {
    switch (status) {
        case JobStatusEnum::STARTING:
            return "STARTING";
        case JobStatusEnum::STARTED:
            return "STARTED";
        case JobStatusEnum::DONE:
            return "DONE";
        case JobStatusEnum::FAILED:
            return "FAILED";
    }
    // Reached only for a value outside the four enumerators, which is then reported as "FAILED".
    return "FAILED";
}

namespace service {
namespace {

// Also bounds how long the destructor's join can wait for a heartbeat already in flight.
constexpr auto k_request_timeout = std::chrono::seconds(10);

}  // namespace

ControllerService::ControllerService(ControllerSettings settings) : m_settings(std::move(settings)) {}

ControllerService::~ControllerService() {
    {
        // The flag is set under the lock so the waiting thread's predicate cannot miss it between
        // its check and its sleep.
        const std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_heartbeat.joinable()) m_heartbeat.join();
}

void ControllerService::set_job_id(std::string job_id) { m_job_id = std::move(job_id); }

// A failure to send and a refusal both become ControllerError, naming the address with
// http::redact and never the token.
void ControllerService::post(const char* what, const char* action, const std::optional<std::string>& body) {
    http::Request request{.method = "POST",
                          .url = m_settings.url + transport::path({"jobs", m_job_id, action}),
                          .timeout = k_request_timeout};
    request.headers.push_back(http::bearer(m_settings.token));
    if (body) {
        request.body = *body;
        request.headers.emplace_back("Content-Type", "application/json");
    }
    http::Response response;
    try {
        response = http::send(request);
    } catch (const http::Error& error) {
        throw ControllerError(std::string("Could not send ") + what + " to the job controller at " +
                              http::redact(m_settings.url) + ": " + error.what());
    }
    if (!response.ok())
        throw ControllerError(std::string("The job controller at ") + http::redact(m_settings.url) + " refused " +
                              what + " (HTTP " + std::to_string(response.status) + ")");
}

void ControllerService::start_heartbeat_thread() {
    if (m_heartbeat.joinable()) return;
    // The first heartbeat goes out on the caller's thread, so its failure reaches the caller
    // before any thread exists.
    post("the heartbeat", "heartbeat", std::nullopt);
    m_heartbeat = std::thread([this] { beat_until_stopped(); });
}

void ControllerService::beat_until_stopped() {
    std::unique_lock lock(m_mutex);
    // wait_for returns true once m_stopping is seen, ending the loop; a plain timeout returns
    // false and sends one heartbeat.
    while (!m_wake.wait_for(lock, m_settings.heartbeat_period, [this] { return m_stopping; })) {
        // Released during the request so a slow controller does not block the destructor or
        // failed_heartbeats.
        lock.unlock();
        bool failed = false;
        try {
            post("the heartbeat", "heartbeat", std::nullopt);
        } catch (const std::exception&) {
            failed = true;  // the next period tries again
        }
        lock.lock();
        if (failed) ++m_failed_heartbeats;
    }
}

void ControllerService::send_status(JobStatusEnum status) {
    // The body is e.g. {"status":"DONE"}.
    post("the job's status", "status", nlohmann::json{{"status", job_status_enum::name(status)}}.dump());
}

void ControllerService::mark_unhealthy() { post("the unhealthy mark", "unhealthy", std::nullopt); }

int ControllerService::failed_heartbeats() const {
    const std::lock_guard guard(m_mutex);
    return m_failed_heartbeats;
}

}  // namespace service
}  // namespace tarvo_api::controller
