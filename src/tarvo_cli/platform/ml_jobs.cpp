/*
 * Submits ML jobs to the platform and polls them until they finish, fail or pass a deadline.
 * _finished turns one job snapshot into a result, "not yet", or an MlJobError. wait_for_ml_job
 * polls one job and throws; wait_jobs polls many and records an outcome for each instead. Time
 * goes through an injectable Clock whose default sleeps interruptibly, so polling can be driven by
 * a fake clock. Submissions move a "simulatorId" parameter into the request's simulator uuid.
 * Platform refusals end the command, except confirmable conflicts, which are rethrown for the
 * caller. run_named_job retries with a name asked from the user whenever a result says one is
 * required.
 */
#include "tarvo_cli/platform/ml_jobs.hpp"

#include <algorithm>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "pytext/json.hpp"
#include "pytext/str.hpp"
#include "tarvo_api/common.hpp"
#include "term/prompt.hpp"
#include "term/status.hpp"
#include "term/text.hpp"

namespace tarvo_cli::platform::ml_jobs {
namespace {

// Used as the failure text when a failed job reports an empty status log.
constexpr const char* k_no_failure_log = "the compute node reported a failure";

template <std::size_t N>
bool is_member(const std::array<std::string_view, N>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// A text member of a mapping, if it holds one (other values in their text form).
std::optional<std::string> text_member(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    // A missing key and a JSON null both count as absent.
    if (it == object.end() || it->is_null()) return std::nullopt;
    return pytext::json_str(*it);
}

class SteadyClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::duration<double> duration) override {
        // The duration is truncated to whole milliseconds for exits::interruptible_sleep.
        exits::interruptible_sleep(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    }
};

void set_outcome(JobOutcomes& outcomes, const std::string& job_id, JobOutcome outcome) {
    // A linear scan keeps outcomes in insertion order and replaces an existing entry instead of
    // adding a duplicate.
    for (auto& [id, existing] : outcomes) {
        if (id == job_id) {
            existing = std::move(outcome);
            return;
        }
    }
    outcomes.emplace_back(job_id, std::move(outcome));
}

}  // namespace

int poll_timeout(std::string_view operation) {
    for (const auto& [name, seconds] : POLL_TIMEOUTS)
        if (name == operation) return seconds;
    // An operation missing from POLL_TIMEOUTS gets k_default_poll_timeout seconds.
    return k_default_poll_timeout;
}

const term::Console& console() {
    static const term::Console instance;
    return instance;
}

Clock& system_clock() {
    static SteadyClock instance;
    return instance;
}

std::optional<Json> _finished(const SimulatorJob& job, const std::string& job_id) {
    // The status is lower-cased before it is matched against DONE and FAILED.
    const std::string status = pytext::ascii_lower(job.status);
    const Json& result = job.result;
    if (is_member(DONE, status)) {
        // A done job with a null result prints a warning and yields an empty object, so a finished
        // job always returns a value.
        if (!result.is_null()) return result;
        console().print("[yellow]Job " + term::escape(job_id) +
                        " finished without a result payload — the compute node reported done but returned "
                        "nothing.[/yellow]");
        return Json::object();
    }
    if (is_member(FAILED, status)) {
        const std::string log = job.statusLog.empty() ? std::string(k_no_failure_log) : job.statusLog;
        // The code is read only from result.error.code; without it, the error carries no code.
        std::optional<std::string> code;
        if (result.is_object()) {
            const auto error = result.find("error");
            // An error entry that is not a mapping carries no code.
            if (error != result.end() && error->is_object() && !error->empty()) code = text_member(*error, "code");
        }
        throw MlJobError("job failed: " + log, log, code);
    }
    // Any status that is neither done nor failed means the job is still running.
    return std::nullopt;
}

Json wait_for_ml_job(const APINoCode& api, const std::string& org_id, const std::string& job_id, std::string_view label,
                     int timeout_s, Clock& clock) {
    // The deadline is fixed once, before the first poll.
    const auto deadline = clock.now() + std::chrono::seconds(timeout_s);
    // The label is shown as it is: names in it never restyle the line.
    const term::Status spinner(console(), term::escape(label));
    for (;;) {
        // Polling comes before the deadline check, so even a timeout of 0 gets one look at the
        // job.
        if (auto result = _finished(api.simulator_jobs.get(org_id, job_id), job_id)) return std::move(*result);
        if (clock.now() > deadline) {
            throw TimeoutError("job " + job_id + " did not finish within " + std::to_string(timeout_s) +
                               "s — check its status in the web app");
        }
        clock.sleep(k_poll_interval);
    }
}

const JobOutcome* find_outcome(const JobOutcomes& outcomes, std::string_view job_id) {
    for (const auto& [id, outcome] : outcomes)
        if (id == job_id) return &outcome;
    return nullptr;
}

std::string outcome_error(const JobOutcome& outcome) {
    if (const auto* failed = std::get_if<MlJobError>(&outcome)) return failed->what();
    if (const auto* late = std::get_if<TimeoutError>(&outcome)) return late->what();
    return {};
}

JobOutcomes wait_jobs(const APINoCode& api, const std::string& org_id, const std::vector<std::string>& job_ids,
                      std::string_view operation, std::string_view label, Clock& clock) {
    const auto deadline = clock.now() + std::chrono::seconds(poll_timeout(operation));
    JobOutcomes outcomes;
    // An empty list returns before any spinner is shown.
    if (job_ids.empty()) return outcomes;
    std::vector<std::string> pending = job_ids;
    const std::string shown = term::escape(label);
    term::Status spinner(console(), shown);
    for (;;) {
        // Loops over a copy, because finished ids are erased from pending inside the loop.
        for (const std::string& id : std::vector<std::string>(pending)) {
            try {
                std::optional<Json> result = _finished(api.simulator_jobs.get(org_id, id), id);
                // Skips the erase below, so an unfinished job is polled again on the next round.
                if (!result) continue;
                set_outcome(outcomes, id, std::move(*result));
            } catch (const MlJobError& failed) {
                // A failed job is recorded instead of thrown, so the other jobs keep being polled;
                // other exceptions still propagate.
                set_outcome(outcomes, id, failed);
            }
            pending.erase(std::find(pending.begin(), pending.end(), id));
        }
        // Example: 5 jobs with 2 finished shows "(2/5 finished)".
        spinner.update(shown + " (" + std::to_string(job_ids.size() - pending.size()) + "/" +
                       std::to_string(job_ids.size()) + " finished)");
        if (pending.empty()) break;
        if (clock.now() > deadline) {
            // Jobs still pending at the deadline get a TimeoutError outcome instead of a throw, so
            // the caller sees every job's fate.
            for (const std::string& id : pending) {
                set_outcome(outcomes, id,
                            TimeoutError("job " + id + " did not finish in time — check it in the web app"));
            }
            break;
        }
        clock.sleep(k_poll_interval);
    }
    return outcomes;
}

namespace {

// What submit() sends: a "simulatorId" of the parameters becomes the simulator uuid.
tarvo_api::services::simulator_jobs::SubmitArgs submission(const SubmitOptions& options) {
    std::optional<Json> params = options.params;
    std::optional<std::string> simulator_uuid = options.simulator_uuid;
    if (params && params->is_object() && params->contains("simulatorId")) {
        // A copy: the caller's parameters keep their "simulatorId".
        if (!simulator_uuid || simulator_uuid->empty()) {
            simulator_uuid = text_member(*params, "simulatorId");
            params->erase("simulatorId");
        }
    }
    const auto given = [](const std::optional<std::string>& value) {
        // Empty strings are sent as absent.
        return value && !value->empty() ? value : std::nullopt;
    };
    return {.dataset_uuid = options.dataset_uuid,
            .params = params,
            .simulator_uuid = given(simulator_uuid),
            .simulator_name = given(options.simulator_name)};
}

// The platform's answer to `send`; a confirmable refusal is rethrown, any other ends the command.
template <class Send>
auto refusals_handled(Send send) {
    try {
        return send();
    } catch (const tarvo_api::common::APIStatusError& refused) {
        // Confirmable conflict codes are rethrown for the caller to confirm; any other refusal
        // ends the command with its detail.
        if (refused.code && is_member(CONFIRMABLE_CONFLICTS, *refused.code)) throw;
        throw exits::Failure{refused.detail};
    }
}

}  // namespace

SubmittedJob submit(const APINoCode& api, const std::string& org_id, const std::string& operation,
                    const SubmitOptions& options) {
    return refusals_handled([&] { return api.simulator_jobs.submit(org_id, operation, submission(options)); });
}

FanOut submit_fan_out(const APINoCode& api, const std::string& org_id, const std::string& operation,
                      const SubmitOptions& options) {
    return refusals_handled([&] { return api.simulator_jobs.submit_fan_out(org_id, operation, submission(options)); });
}

std::string submit_job(const APINoCode& api, const std::string& org_id, const std::string& operation,
                       const JobOptions& options) {
    // Sends only the dataset and parameters; no simulator uuid or name.
    return submit(api, org_id, operation, {.dataset_uuid = options.dataset_uuid, .params = options.params}).jobId;
}

Json wait_job(const APINoCode& api, const std::string& org_id, const std::string& job_id, std::string_view operation,
              std::string_view label, Clock& clock) {
    try {
        // Failures and timeouts become command failures here, unlike wait_jobs, which records
        // them.
        return wait_for_ml_job(api, org_id, job_id, label, poll_timeout(operation), clock);
    } catch (const MlJobError& failed) {
        throw exits::Failure{failed.what()};
    } catch (const TimeoutError& late) {
        throw exits::Failure{late.what()};
    }
}

Json run_job(const APINoCode& api, const std::string& org_id, const std::string& operation, const RunOptions& options,
             Clock& clock) {
    const std::string job_id =
        submit_job(api, org_id, operation, {.dataset_uuid = options.dataset_uuid, .params = options.params});
    return wait_job(api, org_id, job_id, operation, options.label, clock);
}

Json run_named_job(const std::function<Json(const std::optional<std::string>& name)>& run,
                   const std::optional<std::string>& name, std::string_view prompt) {
    // A name supplied up front is never replaced by prompting; a required rename ends the command
    // instead.
    const bool given_up_front = name && !name->empty();
    std::optional<std::string> candidate = name;
    for (;;) {
        Json result = run(candidate);
        // A result that is not an object, or has no "name_required", yields JSON null, which is
        // not truthy, so the result is returned.
        const Json required = result.is_object() ? result.value("name_required", Json()) : Json();
        if (!pytext::truthy(required)) return result;
        const std::string message =
            text_member(required, "message").value_or("The compute node needs another name for the dataset.");
        if (given_up_front) throw exits::Failure{message};
        // Only the "taken" reason prints the message in red before the prompt.
        if (text_member(required, "reason") == "taken") console().print("[red]" + term::escape(message) + "[/red]");
        // The trimmed answer becomes the next candidate, with the suggested name offered as the
        // default, and the job runs again.
        candidate =
            std::string(pytext::ascii_trim(term::ask_text(console(), prompt, text_member(required, "suggested_name"))));
    }
}

}  // namespace tarvo_cli::platform::ml_jobs
