#pragma once

// The job controller client of a training job inside the cluster: status
// reports, a heartbeat, and the mark of an unhealthy job, over the REST
// protocol of docs/platform-api.md ("The job controller"). A job has no
// sign-in session: it is named by its id and proves itself with the job
// token, which is only ever sent in the Authorization header.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tarvo_api/controller/job_status_enum.hpp"

namespace tarvo_api::controller::service {

using job_status_enum::JobStatusEnum;

struct ControllerSettings {
    std::string url;    // the controller's address, without a trailing "/"
    std::string token;  // the job token
    std::chrono::milliseconds heartbeat_period = std::chrono::seconds(30);
};

// The controller could not be reached or refused a request. The text names
// the request and the address (its password hidden), never the token.
class ControllerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ControllerService {
public:
    explicit ControllerService(ControllerSettings settings);
    // Stops the heartbeat and waits for its thread.
    ~ControllerService();
    ControllerService(const ControllerService&) = delete;
    ControllerService& operator=(const ControllerService&) = delete;

    // Names the job the following calls are about.
    void set_job_id(std::string job_id);

    // Sends one heartbeat now (its failure is thrown), then one every period
    // on a thread of the service until it goes. A second call does nothing.
    void start_heartbeat_thread();

    // Reports the job's status. Throws ControllerError (std::invalid_argument
    // for an empty job id, before anything is sent).
    void send_status(JobStatusEnum status);

    // Tells the controller the job cannot go on. Throws as send_status does.
    void mark_unhealthy();

    // Heartbeats of the thread that failed so far (each is tried again next period).
    int failed_heartbeats() const;

private:
    void post(const char* what, const char* action, const std::optional<std::string>& body);
    void beat_until_stopped();

    ControllerSettings m_settings;
    std::string m_job_id;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    int m_failed_heartbeats = 0;
    std::thread m_heartbeat;
};

}  // namespace tarvo_api::controller::service
