#pragma once

// The ML operations (analyses, dataset transformations, trainings) that the
// platform runs on the connected compute node as simulator jobs: submitting
// one, polling it behind a spinner until it finishes, fails or runs out of
// time, and the dataset-name negotiation of the operations that write a
// dataset. Plain blocking calls; waits read the time and pause through a Clock.

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pytext/ordered_json.hpp"
#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/nocode.hpp"
#include "term/console.hpp"

namespace tarvo_cli::platform::ml_jobs {

using Json = pytext::ordered_json;
using tarvo_api::contract::records::FanOut;
using tarvo_api::contract::records::SimulatorJob;
using tarvo_api::contract::records::SubmittedJob;
using tarvo_api::nocode::APINoCode;

// The longest wait of each ML operation, in seconds; others wait k_default_poll_timeout.
inline constexpr std::array<std::pair<std::string_view, int>, 10> POLL_TIMEOUTS{{
    {"data_score", 120},
    {"core_variables", 120},
    {"prune_outliers", 300},
    {"split_episodes", 300},
    {"stats", 120},
    {"cluster_convert", 120},
    {"cluster_create", 900},
    {"sim_analyze", 3600},
    {"sim_train", 1800},
    {"cluster_sims", 1800},
}};
inline constexpr int k_default_poll_timeout = 600;

// POLL_TIMEOUTS of the operation, or the default.
int poll_timeout(std::string_view operation);

// The pause between two polls of one wait.
inline constexpr std::chrono::duration<double> k_poll_interval{1.0};

// Job statuses, lower-cased: finished, and failed. Any other status is still running.
inline constexpr std::array<std::string_view, 4> DONE{"done", "succeeded", "completed", "success"};
inline constexpr std::array<std::string_view, 5> FAILED{"failed", "error", "errored", "cancelled", "canceled"};

// Refusal codes that submit() hands to its caller to confirm instead of ending the command.
inline constexpr std::array<std::string_view, 1> CONFIRMABLE_CONFLICTS{"dataset_already_trained"};

// The module's console: spinners and its two printed lines.
const term::Console& console();

// A job the platform reported as failed.
class MlJobError : public std::runtime_error {
public:
    explicit MlJobError(const std::string& message, std::optional<std::string> log = std::nullopt,
                        std::optional<std::string> error_code = std::nullopt)
        : std::runtime_error(message), status_log(std::move(log)), code(std::move(error_code)) {}

    std::optional<std::string> status_log;
    // The compute node's error code, from the result's "error" mapping.
    std::optional<std::string> code;
};

// A wait that ran past its limit. The job itself may still be running.
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where waits read the time and pause. The real one is the steady clock and
// an interruptible sleep; tests hand in one that advances without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep(std::chrono::duration<double> duration) = 0;
};

Clock& system_clock();

// Waits for one job: its result mapping; MlJobError for a failed job,
// TimeoutError once `timeout_s` has passed. The first poll is made at once.
Json wait_for_ml_job(const APINoCode& api, const std::string& org_id, const std::string& job_id, std::string_view label,
                     int timeout_s, Clock& clock = system_clock());

// The result of a finished job (an empty mapping, after a warning, when it
// has none); absent while it runs; MlJobError when it failed.
std::optional<Json> _finished(const SimulatorJob& job, const std::string& job_id);

// What one job of wait_jobs() ended with.
using JobOutcome = std::variant<Json, MlJobError, TimeoutError>;
// By job id, in the order the jobs ended (the late ones last).
using JobOutcomes = std::vector<std::pair<std::string, JobOutcome>>;

const JobOutcome* find_outcome(const JobOutcomes& outcomes, std::string_view job_id);
// The outcome's text: the failure or time-out message; empty for a result.
std::string outcome_error(const JobOutcome& outcome);

// Waits for several jobs at once under one deadline (the operation's limit);
// failures and time-outs are outcomes, never thrown.
JobOutcomes wait_jobs(const APINoCode& api, const std::string& org_id, const std::vector<std::string>& job_ids,
                      std::string_view operation, std::string_view label, Clock& clock = system_clock());

struct SubmitOptions {
    std::optional<std::string> dataset_uuid = std::nullopt;
    std::optional<Json> params = std::nullopt;
    // Each is sent only when it is non-empty. A "simulatorId" of `params` is
    // moved here when this is not given.
    std::optional<std::string> simulator_uuid = std::nullopt;
    std::optional<std::string> simulator_name = std::nullopt;
};

// Submits the operation. A refusal whose code is in CONFIRMABLE_CONFLICTS is
// rethrown (APIStatusError) for the caller to confirm; any other refusal is
// logged and ends the command (status 1).
SubmittedJob submit(const APINoCode& api, const std::string& org_id, const std::string& operation,
                    const SubmitOptions& options = {});

// submit(), for an operation the platform fans out into one job per cluster: its jobs.
FanOut submit_fan_out(const APINoCode& api, const std::string& org_id, const std::string& operation,
                      const SubmitOptions& options = {});

struct JobOptions {
    std::optional<std::string> dataset_uuid = std::nullopt;
    std::optional<Json> params = std::nullopt;
};

// submit(), for the new job's id.
std::string submit_job(const APINoCode& api, const std::string& org_id, const std::string& operation,
                       const JobOptions& options = {});

// Waits for the job within the operation's limit; a failed or late job is
// logged and ends the command (status 1).
Json wait_job(const APINoCode& api, const std::string& org_id, const std::string& job_id, std::string_view operation,
              std::string_view label, Clock& clock = system_clock());

struct RunOptions {
    std::string label;  // shown beside the spinner, as plain text
    std::optional<std::string> dataset_uuid = std::nullopt;
    std::optional<Json> params = std::nullopt;
};

// submit_job() then wait_job(): the job's result mapping.
Json run_job(const APINoCode& api, const std::string& org_id, const std::string& operation, const RunOptions& options,
             Clock& clock = system_clock());

// Runs `run` with the name until the compute node accepts one: a name given
// up front that the node refuses ends the command; otherwise the user is asked
// `prompt`, with the node's suggestion as the default. Each try runs the whole job again.
Json run_named_job(const std::function<Json(const std::optional<std::string>& name)>& run,
                   const std::optional<std::string>& name, std::string_view prompt);

}  // namespace tarvo_cli::platform::ml_jobs
