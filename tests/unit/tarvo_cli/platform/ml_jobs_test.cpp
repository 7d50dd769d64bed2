/*
 * Tests of ml_jobs against a FakePlatform that scripts each job's statuses, with a FakeClock so
 * waits never sleep. A job is submitted, then polled once a second until a finished, failed or
 * cancelled status or the operation's time limit. The result JSON is returned, or MlJobError or
 * TimeoutError is thrown; wait_job and run_job instead print the message and end the command with
 * status 1. wait_jobs polls a batch under one deadline and returns one outcome per job.
 * run_named_job retries a run whose name is refused, using the user's answers.
 */
#include "tarvo_cli/platform/ml_jobs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "exits/exits.hpp"
#include "fake_clock.hpp"
#include "fakes/fake_platform.hpp"
#include "support/exit_status.hpp"
#include "support/term_capture.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_cli/compute/state.hpp"

namespace {

using tarvo_test::exit_status;

namespace ml_jobs = tarvo_cli::platform::ml_jobs;
using Json = pytext::ordered_json;
using tarvo_api::common::APIStatusError;
using tarvo_fakes::FakePlatform;
using testing::HasSubstr;

// One signed-in token and one organization; every test uses "org-1".
const char* const k_fixture = R"({"tokens": ["test-token"], "organizations": [{"uuid": "org-1", "name": "Acme"}]})";

using tarvo_test::FakeClock;

// Members are built in declaration order, so the platform is started before home and before the
// client that needs its URL.
class MlJobs : public testing::Test {
protected:
    // Submits a job of `operation` that goes through `script`; its id.
    std::string job(const std::string& operation, const FakePlatform::JobScript& script) {
        platform.script_job(operation, script);
        // Submitting through the API client makes the scripted job exist on the fake platform and
        // yields the id later polls use.
        return api.simulator_jobs.submit("org-1", operation).jobId;
    }
    // Counts only the look-ups whose path ends in this job's id, so polls of other jobs in the
    // same test are not counted.
    std::size_t polls(const std::string& job_id) const {
        std::size_t n = 0;
        for (const auto& call : platform.calls("simulator_jobs.get"))
            if (call.path.ends_with("/" + job_id)) ++n;
        return n;
    }

    FakePlatform platform{Json::parse(k_fixture)};
    tarvo_fakes::SignedInHome home{platform.start()};
    ml_jobs::APINoCode api{platform.url()};
    FakeClock clock;
};

TEST(PollTimeouts, TheTenOperationsInOrderAndSixHundredForOthers) {
    const std::vector<std::pair<std::string_view, int>> expected{
        {"data_score", 120}, {"core_variables", 120},  {"prune_outliers", 300}, {"split_episodes", 300},
        {"stats", 120},      {"cluster_convert", 120}, {"cluster_create", 900}, {"sim_analyze", 3600},
        {"sim_train", 1800}, {"cluster_sims", 1800},
    };
    EXPECT_EQ(std::vector(ml_jobs::POLL_TIMEOUTS.begin(), ml_jobs::POLL_TIMEOUTS.end()), expected);
    EXPECT_EQ(ml_jobs::poll_timeout("sim_train"), 1800);
    EXPECT_EQ(ml_jobs::poll_timeout("no_such_operation"), 600);
}

TEST_F(MlJobs, RunJobSubmitsAndReturnsTheResultOfAJobDoneAtTheFirstPoll) {
    // Done at the first poll, so the wait finishes without any sleep.
    platform.script_job("stats", {.statuses = {"done"}, .result = {{"row_count", 12}}});
    // The node's credential is for the node only.
    tarvo_cli::compute::state::save({{"cluster_id", "c-1"}, {"controller_credential", "node-secret"}});
    const tarvo_test::CapturedStandardStreams captured;
    const Json result = ml_jobs::run_job(
        api, "org-1", "stats",
        {.label = "Running stats on 'pump'...", .dataset_uuid = "d-1", .params = Json{{"metrics", {"mean"}}}}, clock);
    EXPECT_EQ(result, (Json{{"row_count", 12}}));
    const auto submitted = platform.calls("simulator_jobs.submit");
    ASSERT_EQ(submitted.size(), 1u);
    // The submission sends camelCase fields; the label is only for display and is not among them.
    EXPECT_EQ(submitted[0].fields,
              (Json{{"operation", "stats"}, {"datasetUuid", "d-1"}, {"params", {{"metrics", {"mean"}}}}}));
    EXPECT_EQ(platform.calls("simulator_jobs.get").size(), 1u);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(captured.out() + captured.err(), "");
    for (const auto& call : platform.journal())
        EXPECT_EQ(call.header("authorization"), "Bearer test-token") << call.path;
}

TEST_F(MlJobs, StatusesAreComparedInLowerCaseAndOthersKeepPolling) {
    const std::string done =
        job("stats", {.statuses = {"queued", "Running", "whatever", "SUCCEEDED"}, .result = {{"ok", true}}});
    // "queued", "Running" and the unknown "whatever" keep polling, and "SUCCEEDED" matches in any
    // case. That is four polls with a one-second sleep between each pair.
    EXPECT_EQ(ml_jobs::wait_for_ml_job(api, "org-1", done, "waiting", 120, clock), (Json{{"ok", true}}));
    EXPECT_EQ(polls(done), 4u);
    EXPECT_EQ(clock.sleeps, (std::vector<double>{1.0, 1.0, 1.0}));

    const std::string cancelled = job("stats", {.statuses = {"running", "Canceled"}});
    // "Canceled" in mixed case ends the wait with MlJobError instead of polling on.
    EXPECT_THROW(ml_jobs::wait_for_ml_job(api, "org-1", cancelled, "waiting", 120, clock), ml_jobs::MlJobError);
}

TEST_F(MlJobs, ADoneJobWithoutResultWarnsOnceAndGivesAnEmptyMapping) {
    const std::string id = job("stats", {.statuses = {"done"}, .result = nullptr});
    const tarvo_test::CapturedStandardStreams captured({}, {.width = 200});
    // A null result on a done job prints a warning on standard output and returns an empty object
    // instead of null.
    EXPECT_EQ(ml_jobs::wait_job(api, "org-1", id, "stats", "waiting", clock), Json::object());
    EXPECT_EQ(captured.out(), "Job " + id +
                                  " finished without a result payload — the compute node reported done but "
                                  "returned nothing.\n");
}

TEST_F(MlJobs, FailedJobsCarryTheLogAndTheNodesCode) {
    struct Case {
        std::string status_log;
        Json result;
        std::string message;
        std::optional<std::string> code;
    };
    // The code is taken only from an "error" object holding a "code" string, as in the first case.
    // An empty status log falls back to a stock message, and the error's status_log equals the
    // message without its "job failed: " prefix.
    const Case cases[] = {
        {"node died", {{"error", {{"code", "OOM"}, {"detail", "x"}}}}, "job failed: node died", "OOM"},
        {"", nullptr, "job failed: the compute node reported a failure", std::nullopt},
        {"x", Json::object(), "job failed: x", std::nullopt},
        {"x", {{"error", Json::object()}}, "job failed: x", std::nullopt},
        {"x", {{"error", "boom"}}, "job failed: x", std::nullopt},
        {"x", {{"error", {{"detail", "no code"}}}}, "job failed: x", std::nullopt},
        {"x", Json::array({1}), "job failed: x", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string id = job("stats", {.statuses = {"FAILED"}, .result = c.result, .status_log = c.status_log});
        try {
            ml_jobs::wait_for_ml_job(api, "org-1", id, "waiting", 120, clock);
            ADD_FAILURE() << "no error for " << c.result;
        } catch (const ml_jobs::MlJobError& error) {
            EXPECT_EQ(error.what(), c.message);
            EXPECT_EQ(error.status_log, c.message.substr(std::string("job failed: ").size()));
            EXPECT_EQ(error.code, c.code) << c.result;
        }
    }
}

TEST_F(MlJobs, WaitJobLogsAFailedJobAndEndsTheCommand) {
    // "error" counts as a failure like "FAILED", and the empty log gives the stock message.
    const std::string id = job("stats", {.statuses = {"error"}, .status_log = ""});
    const tarvo_test::CapturedStandardStreams captured;
    // wait_job turns the MlJobError into a line on standard error and exit status 1.
    EXPECT_EQ(exit_status([&] { ml_jobs::wait_job(api, "org-1", id, "stats", "waiting", clock); }), 1);
    EXPECT_EQ(captured.err(), "job failed: the compute node reported a failure\n");
}

TEST_F(MlJobs, AWaitOfZeroSecondsPollsOnceAndGivesUpWithoutAPause) {
    const std::string id = job("stats", {.statuses = {"running"}});
    try {
        // With a limit of 0 the first poll already finds the deadline passed, so the error says
        // 0s.
        ml_jobs::wait_for_ml_job(api, "org-1", id, "waiting", 0, clock);
        ADD_FAILURE() << "no time-out";
    } catch (const ml_jobs::TimeoutError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "job " + id + " did not finish within 0s — check its status in the web app");
    }
    EXPECT_EQ(polls(id), 1u);
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(MlJobs, WaitJobUsesTheOperationsLimitAndEndsTheCommandWhenItPasses) {
    const struct {
        const char* operation;
        int seconds;
    } cases[] = {{"stats", 120}, {"no_such_operation", 600}};
    for (const auto& c : cases) {
        const std::string id = job(c.operation, {.statuses = {"running"}});
        const tarvo_test::CapturedStandardStreams captured;
        EXPECT_EQ(exit_status([&] { ml_jobs::wait_job(api, "org-1", id, c.operation, "waiting", clock); }), 1);
        EXPECT_EQ(captured.err(), "job " + id + " did not finish within " + std::to_string(c.seconds) +
                                      "s — check its status in the web app\n");
        // Polled at once, then once a second until the limit has passed.
        EXPECT_EQ(polls(id), static_cast<std::size_t>(c.seconds) + 1);
    }
}

TEST_F(MlJobs, AJobFinishingOnThePollAfterTheDeadlineStillCounts) {
    // Running until the 121st poll, the first one after the 120 s of "stats".
    std::vector<std::string> late(120, "running");
    late.push_back("done");
    const std::string id = job("stats", {.statuses = late, .result = {{"late", true}}});
    // A status read after the deadline is still honoured, so the late result is returned rather
    // than a time-out.
    EXPECT_EQ(ml_jobs::wait_job(api, "org-1", id, "stats", "waiting", clock), (Json{{"late", true}}));
}

TEST_F(MlJobs, WaitJobsGathersEveryOutcomeUnderOneDeadline) {
    const std::string failing = job("sim_train", {.statuses = {"running", "failed"}, .status_log = "diverged"});
    const std::string finishing = job("sim_train", {.statuses = {"done"}, .result = {{"score", 0.9}}});
    const std::string running = job("sim_train", {.statuses = {"running"}});
    // The capture claims to be a terminal, so the progress label is printed, without colour.
    const tarvo_test::CapturedStandardStreams captured({}, {.is_terminal = true, .color = false, .width = 100});

    const auto outcomes =
        ml_jobs::wait_jobs(api, "org-1", {failing, finishing, running}, "stats", "Training [3] sims", clock);
    ASSERT_EQ(outcomes.size(), 3u);
    // In this case outcomes come back in the order the jobs ended: done on the first pass, failed
    // on the second, then timed out. That is not the order the ids were passed.
    EXPECT_EQ(outcomes[0].first, finishing);
    EXPECT_EQ(std::get<Json>(outcomes[0].second), (Json{{"score", 0.9}}));
    EXPECT_EQ(outcomes[1].first, failing);
    EXPECT_EQ(ml_jobs::outcome_error(outcomes[1].second), "job failed: diverged");
    EXPECT_TRUE(std::holds_alternative<ml_jobs::MlJobError>(outcomes[1].second));
    EXPECT_EQ(outcomes[2].first, running);
    EXPECT_TRUE(std::holds_alternative<ml_jobs::TimeoutError>(outcomes[2].second));
    EXPECT_EQ(ml_jobs::outcome_error(*ml_jobs::find_outcome(outcomes, running)),
              "job " + running + " did not finish in time — check it in the web app");

    // Finished jobs are not fetched again; the running one until the batch's limit ("stats": 120 s).
    EXPECT_EQ(polls(finishing), 1u);
    EXPECT_EQ(polls(failing), 2u);
    EXPECT_EQ(polls(running), 121u);
    // The label is shown as typed, with the count of finished jobs.
    const std::string out = captured.out();
    EXPECT_THAT(out, HasSubstr("Training [3] sims (1/3 finished)"));
    // The last progress line shows 2/3, and 3/3 never appears because the running job never
    // finishes.
    EXPECT_EQ(out.substr(out.rfind("finished)") - 5, 5), "(2/3 ");
    EXPECT_EQ(out.find("(3/3"), std::string::npos);
}

TEST_F(MlJobs, PlatformErrorsWhileWaitingPassThrough) {
    // An unknown job id surfaces as the platform's APIStatusError, not as MlJobError, in both
    // single and batch waits.
    EXPECT_THROW(ml_jobs::wait_job(api, "org-1", "no-such-job", "stats", "waiting", clock), APIStatusError);
    const std::string id = job("sim_train", {.statuses = {"running"}});
    EXPECT_THROW(ml_jobs::wait_jobs(api, "org-1", {id, "no-such-job"}, "sim_train", "waiting", clock), APIStatusError);
}

// A status that is not text can never become a finished one: the wait ends at
// that answer, in the platform client's words, instead of polling to its limit.
TEST_F(MlJobs, AStatusThatIsNotTextEndsEveryWaitAtThatPoll) {
    // Numbers, null, objects and arrays, including ones that contain "done", all count as a status
    // that is not text.
    const Json wrong[] = {5, nullptr, Json::object(), {{"phase", "done"}}, {{"value", 5}}, Json::array({"done"})};
    const std::string message =
        R"(The platform's answer to the job look-up is not what tarvo expects ("status" of the job look-up is not text))";
    // A job that runs once, then answers `status`.
    const auto answering = [&](const Json& status) {
        const std::string id = job("stats", {.statuses = {"running"}});
        // The job's pending statuses are rewritten directly in the fake's state so a non-text
        // status can be served after one "running".
        platform.update([&](Json& state) {
            for (Json& record : state["simulatorJobs"])
                if (record["id"] == id) record["pendingStatuses"] = Json::array({"running", status});
        });
        return id;
    };
    const tarvo_test::CapturedStandardStreams captured;
    for (const Json& status : wrong) {
        clock.sleeps.clear();
        const std::string one = answering(status);
        EXPECT_THAT([&] { ml_jobs::wait_job(api, "org-1", one, "stats", "waiting", clock); },
                    testing::ThrowsMessage<tarvo_api::common::APIResponseError>(message))
            << status;
        // Two polls and one sleep: the first "running", then the bad answer ends the wait.
        EXPECT_EQ(polls(one), 2u) << status;
        EXPECT_EQ(clock.sleeps.size(), 1u) << status;

        // In a batch, the pass that meets it asks no later job and makes no other pass.
        const std::string running = job("sim_train", {.statuses = {"running"}});
        const std::string bad = answering(status);
        const std::string after = job("sim_train", {.statuses = {"running"}});
        EXPECT_THAT(
            [&] {
                ml_jobs::wait_jobs(api, "org-1", {running, bad, after}, "sim_train", "waiting", clock);
            },
            testing::ThrowsMessage<tarvo_api::common::APIResponseError>(message))
            << status;
        // running is polled on both passes and bad on both. after was asked only on the first
        // pass, because the second pass stopped at bad.
        EXPECT_EQ(polls(running), 2u) << status;
        EXPECT_EQ(polls(bad), 2u) << status;
        EXPECT_EQ(polls(after), 1u) << status;
    }
}

TEST_F(MlJobs, WaitJobsWithNoJobsAsksNothing) {
    // An empty batch returns an empty list without any look-up.
    EXPECT_TRUE(ml_jobs::wait_jobs(api, "org-1", {}, "sim_train", "nothing", clock).empty());
    EXPECT_TRUE(platform.calls("simulator_jobs.get").empty());
}

TEST_F(MlJobs, ASimulatorIdInTheParametersBecomesTheSimulatorUuid) {
    const Json params{{"simulatorId", "sim-1"}, {"episodes", 5}};
    // An empty simulator_name is not sent at all.
    ml_jobs::submit(api, "org-1", "sim_analyze", {.dataset_uuid = "d-1", .params = params, .simulator_name = ""});
    ml_jobs::submit(api, "org-1", "sim_analyze", {.params = params, .simulator_uuid = "sim-2", .simulator_name = "x"});
    // The caller's params are left as they were; simulatorId is removed only from the copy that is
    // sent.
    EXPECT_EQ(params, (Json{{"simulatorId", "sim-1"}, {"episodes", 5}}));
    const auto calls = platform.calls("simulator_jobs.submit");
    ASSERT_EQ(calls.size(), 2u);
    // Without an explicit simulator_uuid, simulatorId leaves the params and is sent as
    // simulatorUuid.
    EXPECT_EQ(calls[0].fields, (Json{{"operation", "sim_analyze"},
                                     {"datasetUuid", "d-1"},
                                     {"params", {{"episodes", 5}}},
                                     {"simulatorUuid", "sim-1"}}));
    // An explicit simulator_uuid wins, and the params are then sent whole, simulatorId included.
    EXPECT_EQ(
        calls[1].fields,
        (Json{{"operation", "sim_analyze"}, {"params", params}, {"simulatorUuid", "sim-2"}, {"simulatorName", "x"}}));
}

TEST_F(MlJobs, AConfirmableRefusalReachesTheCallerWhateverItsStatus) {
    for (const int status : {409, 400}) {
        // The code "dataset_already_trained" is what makes the refusal reach the caller; the HTTP
        // status does not matter.
        platform.refuse("simulator_jobs.submit", status, "This dataset is trained already", "dataset_already_trained");
        const tarvo_test::CapturedStandardStreams captured;
        try {
            ml_jobs::submit_job(api, "org-1", "sim_train", {.dataset_uuid = "d-1"});
            ADD_FAILURE() << "no refusal";
        } catch (const APIStatusError& refused) {
            EXPECT_EQ(refused.code, "dataset_already_trained");
            EXPECT_EQ(refused.detail, "This dataset is trained already");
        }
        // Nothing is printed, which leaves the caller free to ask the user to confirm.
        EXPECT_EQ(captured.out() + captured.err(), "");
    }
}

TEST_F(MlJobs, AnyOtherRefusalIsLoggedAndEndsTheCommand) {
    platform.refuse("simulator_jobs.submit", 409, "The compute node is busy", "node_busy");
    const tarvo_test::CapturedStandardStreams captured;
    // Any other refusal code is printed on standard error and exits 1 before any polling.
    EXPECT_EQ(exit_status([&] { ml_jobs::run_job(api, "org-1", "stats", {.label = "x"}, clock); }), 1);
    EXPECT_EQ(captured.err(), "The compute node is busy\n");
    EXPECT_TRUE(platform.calls("simulator_jobs.get").empty());
}

class NamedJob : public testing::Test {
protected:
    // A run that the node refuses for each name of `refused` and accepts otherwise.
    std::function<Json(const std::optional<std::string>&)> run(std::vector<std::string> refused,
                                                               std::string reason = "taken") {
        // Accepted calls return the name with a null name_required. Refusals return a reason, a
        // message quoting the name and the suggestion "pump-2". A missing name is always refused.
        return [this, refused, reason](const std::optional<std::string>& name) {
            // A missing name is recorded as "<absent>" so tries without a name can be compared as
            // text.
            tried.push_back(name.value_or("<absent>"));
            if (name && std::find(refused.begin(), refused.end(), *name) == refused.end()) {
                return Json{{"name", *name}, {"name_required", nullptr}};
            }
            return Json{{"name_required",
                         {{"reason", reason},
                          {"message", "Name '" + name.value_or("") + "' [is] taken."},
                          {"suggested_name", "pump-2"}}}};
        };
    }
    std::vector<std::string> tried;
};

TEST_F(NamedJob, ANameGivenUpFrontIsNeverReplaced) {
    const tarvo_test::CapturedStandardStreams captured;
    // A given name that is refused ends the command with the node's message on standard error,
    // without a prompt or another try.
    EXPECT_EQ(exit_status([&] { ml_jobs::run_named_job(run({"pump"}), "pump", "Split dataset name"); }), 1);
    EXPECT_EQ(captured.err(), "Name 'pump' [is] taken.\n");
    EXPECT_EQ(captured.out(), "");
    EXPECT_EQ(tried, (std::vector<std::string>{"pump"}));
}

TEST_F(NamedJob, WithoutANameTheUserIsAskedWithTheSuggestionUntilOneIsAccepted) {
    const tarvo_test::CapturedStandardStreams captured("  pump  \n\n");
    // The typed "  pump  " is tried as "pump", with its spaces dropped, and refused again. The
    // blank line then accepts the suggested "pump-2".
    const Json result = ml_jobs::run_named_job(run({"", "pump"}, "taken"), std::nullopt, "Pruned dataset name");
    EXPECT_EQ(result["name"], "pump-2");
    EXPECT_EQ(tried, (std::vector<std::string>{"<absent>", "pump", "pump-2"}));
    // With reason "taken" the node's message is printed on standard output before each prompt, and
    // the prompt shows the suggestion as its default.
    EXPECT_EQ(captured.out(),
              "Name '' [is] taken.\nPruned dataset name [pump-2]:   pump  \n"
              "Name 'pump' [is] taken.\nPruned dataset name [pump-2]: \n");
}

TEST_F(NamedJob, OtherReasonsAskWithoutTheRedLine) {
    const tarvo_test::CapturedStandardStreams captured("\n");
    // With the reason "required", no message is printed before the prompt; the blank answer takes
    // the suggestion.
    ml_jobs::run_named_job(run({""}, "required"), std::nullopt, "Split dataset name");
    EXPECT_EQ(captured.out(), "Split dataset name [pump-2]: \n");
    EXPECT_EQ(tried, (std::vector<std::string>{"<absent>", "pump-2"}));
}

}  // namespace
