/*
 * Tests the flow that publishes a sim's report: episode picking, file digests, log tails, posts to
 * the compute node, rendering of report statuses, and publish_report and wait_for_reports end to
 * end. The Publication fixture runs publish_report against a fake platform and a fake compute
 * node, with a fake clock so that polling only records its sleeps. As the tests show, the flow
 * claims the report on the platform, asks the node which actions to replay, runs the sim on them,
 * sends the rollouts for analysis, submits the result and polls the report status. A failure after
 * the claim but before the submission sends a closing submission that carries the failure reason.
 * Failures after the submission leave the claim alone.
 */
#include "tarvo_cli/flows/sim_publication.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "../platform/fake_clock.hpp"
#include "../platform/node_fixture.hpp"
#include "digest/digest.hpp"
#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/compute_node/analysis_routes.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/served_sims.hpp"
#include "http/http.hpp"
#include "support/exit_status.hpp"
#include "support/own_children.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_cli/flows/sim.hpp"
#include "tarvo_cli/flows/sim_output.hpp"

namespace {

namespace publication = tarvo_cli::flows::sim_publication;
using publication::Json;
using publication::PublishReportError;
using publication::ReportOutcome;
using tarvo_fakes::Reply;
using Captured = tarvo_test::CapturedStandardStreams;

// Wide enough that no line of these reports wraps.
Captured wide() { return Captured({}, {.is_terminal = false, .color = false, .width = 200}); }

using tarvo_test::FakeClock;

// Expected indices match i*(n-1)/(max-1) rounded half to even: for 6 of 5 the third pick is 2.5,
// which becomes 2, and for 21 of 20 index 10 is skipped because 200/19 rounds to 11. One pick
// gives episode 0, fewer episodes than max gives all of them, and a count of zero or below, or a
// max of 0, gives none.
TEST(PickEpisodes, SpreadsEvenlyWithHalvesToEven) {
    using V = std::vector<long long>;
    const auto range = [](long long from, long long to, long long skip = -1) {
        V out;
        for (long long i = from; i <= to; ++i)
            if (i != skip) out.push_back(i);
        return out;
    };
    // Each case is (episode count, most to pick, expected indices).
    const std::vector<std::tuple<long long, long long, V>> cases{
        {100, 20, {0, 5, 10, 16, 21, 26, 31, 36, 42, 47, 52, 57, 63, 68, 73, 78, 83, 89, 94, 99}},
        {21, 20, range(0, 20, 10)},
        {6, 5, {0, 1, 2, 4, 5}},
        {10, 4, {0, 3, 6, 9}},
        {11, 3, {0, 5, 10}},
        {3, 2, {0, 2}},
        {5, 1, {0}},
        {20, 20, range(0, 19)},
        {2, 5, {0, 1}},
        {0, 20, {}},
        {7, 0, {}},
        {-3, 4, {}},
    };
    for (const auto& [n, max, expected] : cases)
        EXPECT_EQ(publication::pick_episodes(n, max), expected) << n << " of " << max;
}

TEST(Sha256File, DigestsTheBytesAcrossChunks) {
    const tarvo_test::TempDir dir;
    // More than one 1 MiB chunk, with a tail.
    std::string bytes((1 << 20) + 12345, '\0');
    // A pattern modulo 251, so bytes differ across the 1 MiB chunk boundary and a misplaced or
    // repeated chunk changes the digest.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
    std::ofstream(dir.path() / "bundle.zip", std::ios::binary) << bytes;
    std::ofstream(dir.path() / "empty.zip", std::ios::binary);
    // The digest read in chunks must equal the one-shot digest of the same bytes; an empty file
    // yields a digest rather than an error.
    EXPECT_EQ(publication::sha256_file(dir.path() / "bundle.zip"), digest::sha256_hex(bytes));
    EXPECT_EQ(publication::sha256_file(dir.path() / "empty.zip"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A missing file and a directory both throw filesystem_error instead of returning a digest.
    for (const auto& unreadable : {dir.path() / "missing.zip", dir.path()})
        EXPECT_THROW(publication::sha256_file(unreadable), std::filesystem::filesystem_error) << unreadable;
}

TEST(Tail, KeepsTheLastLinesWorthShowing) {
    // Empty or whitespace-only logs give nothing; blank lines at either end and trailing spaces
    // are trimmed.
    EXPECT_EQ(tarvo_cli::flows::sim::_tail(""), "");
    EXPECT_EQ(tarvo_cli::flows::sim::_tail(" \n\t\n"), "");
    EXPECT_EQ(tarvo_cli::flows::sim::_tail("\nstarting\nTraceback: boom  \n\n"), "starting\nTraceback: boom");
    std::string long_log;
    for (int i = 1; i <= 30; ++i) long_log += "line " + std::to_string(i) + "\n";
    const std::string tail = tarvo_cli::flows::sim::_tail(long_log);
    EXPECT_EQ(tail.substr(0, tail.find('\n')), "line 11");
    EXPECT_EQ(tail.substr(tail.rfind('\n') + 1), "line 30");
}

class NodePost : public tarvo_test::NodeTest {};

// Refusal statuses 422, 404, 409 and 401 become a PublishReportError naming the node's detail: a
// string detail as it is, a structured detail in Python-like repr, a text body as its text, and a
// JSON body without detail as compact JSON.
TEST_F(NodePost, RefusalsNameTheNodesDetailOtherStatusesAreHttpErrors) {
    const std::vector<std::pair<Reply, std::string>> refusals{
        {Reply::json({{"detail", "Dataset is being pruned"}}, 422), "Dataset is being pruned"},
        {Reply::json({{"detail", {{{"loc", "episodes"}}}}}, 422), "[{'loc': 'episodes'}]"},
        {Reply::text("no such dataset", 404), "no such dataset"},
        {Reply::json({{"message", "busy"}}, 409), R"({"message":"busy"})"},
        {Reply::json(Json::array({1}), 401), "[1]"},
    };
    for (const auto& [reply, detail] : refusals) {
        node.script("analysis.actions", reply);
        try {
            publication::_node_post(node.url(), "analysis-actions", {{"dataset_uuid", "d-1"}}, 5);
            ADD_FAILURE() << detail;
        } catch (const PublishReportError& e) {
            EXPECT_EQ(std::string(e.what()), "The compute node refused the analysis: " + detail);
        }
    }
    // A 500 is not treated as a refusal and surfaces as http::StatusError; a 200 whose body is not
    // JSON raises http::InvalidJson.
    node.script("analysis.actions", Reply::json({{"detail", "boom"}}, 500));
    EXPECT_THROW(publication::_node_post(node.url(), "analysis-actions", Json::object(), 5), http::StatusError);
    node.script("analysis.actions", Reply::text("<html>", 200));
    EXPECT_THROW(publication::_node_post(node.url(), "analysis-actions", Json::object(), 5), http::InvalidJson);
}

TEST_F(NodePost, SendsTheSavedCredentialReadAfreshEachTime) {
    // One scripted reply for each of the two posts below.
    node.script("analysis.rollouts", Reply::json({{"ok", true}}));
    node.script("analysis.rollouts", Reply::json({{"ok", true}}));
    // The credential is read when each post is made: after connect(std::nullopt) the second post
    // sends no authorization header.
    connect("first-secret");
    EXPECT_EQ(publication::_node_post(node.url(), "sim-analyze-rollouts", {{"b", 1}, {"a", 2}}, 5),
              (Json{{"ok", true}}));
    connect(std::nullopt);
    publication::_node_post(node.url(), "sim-analyze-rollouts", Json::object(), 5);
    const auto calls = node.calls("analysis.rollouts");
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[0].header("authorization"), "Bearer first-secret");
    // Fields are sent in their insertion order, not sorted.
    EXPECT_EQ(calls[0].fields.dump(), R"({"b":1,"a":2})");
    EXPECT_EQ(calls[1].header("authorization"), std::nullopt);
}

// A status record with one run per (project, status, failure code, score).
Json status_with(const Json& runs, const std::string& event = "done") {
    return {{"buildMapped", true}, {"eventStatus", event}, {"runs", runs}};
}

// The table rounds scores to one decimal (87.46 shows 87.5), shows - for a missing or null score
// and "unknown" for an empty failure code, and prints bracketed text in names and codes literally.
TEST(RenderReports, EachStatusRecordGivesItsLinesAndOutcome) {
    const Json runs = Json::array({{{"projectName", "Line [4]"}, {"status", "ready"}, {"score", 87.46}},
                                   {{"projectName", "Oven"}, {"status", "failed"}, {"failureCode", ""}},
                                   {{"projectName", "Press"}, {"status", "failed"}, {"failureCode", "[bold]x"}},
                                   {{"projectName", "Dock"}, {"status", "writing"}, {"score", nullptr}}});
    const std::string table =
        "Simulation reports\n"
        "┏━━━━━━━━━━┳━━━━━━━━━━━━━━━━━━┳━━━━━━━┓\n"
        "┃ Use case ┃ Report           ┃ Score ┃\n"
        "┡━━━━━━━━━━╇━━━━━━━━━━━━━━━━━━╇━━━━━━━┩\n"
        "│ Line [4] │ ready            │ 87.5  │\n"
        "│ Oven     │ failed (unknown) │ -     │\n"
        "│ Press    │ failed ([bold]x) │ -     │\n"
        "│ Dock     │ writing          │ -     │\n"
        "└──────────┴──────────────────┴───────┘\n";
    const std::string still =
        "The platform is still writing the report; it appears under the use case's Reports "
        "when it is done.\n";
    struct Case {
        Json status;
        std::string printed;
        ReportOutcome outcome;
    };
    // A build error fails the outcome; a build not yet mapped is still building and counts as
    // submitted; an event that failed with runs prints only the table and stays ok, while one
    // without runs fails; null runs mean no use case uses the sim.
    const std::vector<Case> cases{
        {{{"buildStatus", "ERROR"}, {"buildMapped", true}},
         "The platform could not build 'Pump [v2]', so no report will be written. Check it with `tarvo sim list` "
         "and `tarvo sim validate`.\n",
         ReportOutcome::failed},
        {{{"buildMapped", nullptr}},
         "✓ Submitted. The platform is still building 'Pump [v2]'; its simulation report appears under the Reports "
         "of each use case using it once the build is done.\n",
         ReportOutcome::ok},
        {status_with(runs, "running"), still + table, ReportOutcome::ok},
        {status_with(Json::array({runs[0], runs[1]}), "failed"), table.substr(0, 0), ReportOutcome::ok},
        {status_with(nullptr, "done"),
         "No use case uses 'Pump [v2]', so no report was written. Add the sim to a use case (or pass --project) "
         "and publish again.\n",
         ReportOutcome::ok},
        {status_with(Json::array(), "failed"),
         "The platform could not write the simulation report of 'Pump [v2]'. Publish the sim again to retry.\n",
         ReportOutcome::failed},
        {status_with(Json::array(), "running"), still, ReportOutcome::ok},
    };
    for (const Case& c : cases) {
        const Captured captured = wide();
        EXPECT_EQ(publication::render_reports(c.status, "Pump [v2]"), c.outcome) << c.status;
        // An empty expectation marks the case checked by content: its table has only two rows, so
        // only the Oven row and the absence of the still-writing note are tested.
        if (c.printed.empty()) {
            EXPECT_NE(captured.out().find("│ Oven     │ failed (unknown)"), std::string::npos) << captured.out();
            EXPECT_EQ(captured.out().find("still writing"), std::string::npos);
        } else {
            EXPECT_EQ(captured.out(), c.printed) << c.status;
        }
    }
}

// The platform, the node and the compute connection that publish_report runs against.
class Publication : public tarvo_test::NodeTest {
protected:
    // The node requires the credential that connect saves, and d-1 is seeded on it so the analysis
    // has episodes to answer with.
    Publication() {
        connect("node-secret", "c-1");
        node.require_credential("node-secret");
        node.analysis().set_dataset("d-1", seed());
    }

    // Three episodes of three rows with zero actions for a_f and a_b; raw_names keeps odd spacing
    // and case, which reaches the platform unchanged as core_sensor_variables.
    static Json seed() {
        Json episodes = Json::array();
        for (int i = 0; i < 3; ++i)
            episodes.push_back(
                {{"episode", i}, {"n_rows", 3}, {"actions", {{"a_f", {0, 0, 0}}, {"a_b", {0, 0.0, 0}}}}});
        return {
            {"sensor_variables", {"s_pos", "s_vel", "s_tgt"}},
            {"action_variables", {"a_f", "a_b"}},
            {"raw_names",
             {{"s_pos", "Position"}, {"s_vel", "velocity "}, {"s_tgt", "TARGET"}, {"a_f", "Force"}, {"a_b", "brake"}}},
            {"episodes", episodes},
            {"content_md5", "md5-of-pump"},
            {"content_sha256", "sha-of-pump"}};
    }

    // Runs publish_report; what it printed and how it ended.
    struct Run {
        // Set only when publish_report returns normally.
        std::optional<ReportOutcome> outcome;
        std::optional<std::string> error;  // a PublishReportError's message
        // Set when the call ends the command with an exit status instead of returning or throwing.
        std::optional<int> exit;
        std::string out;
        std::string err;
    };
    Run publish(const publication::PublishOptions& options = {}, const std::string& dataset = "pump",
                const std::filesystem::path& project = TARVO_REFERENCE_SIM_PROJECT) {
        const Captured captured = wide();
        Run run;
        try {
            run.exit = tarvo_test::exit_status([&] {
                run.outcome = publication::publish_report(node.url(), api, "org-1", "sim-1", "Pump [v2]", "impl-1",
                                                          project, k_bundle, dataset, options, clock);
            });
        } catch (const PublishReportError& e) {
            run.error = e.what();
        }
        run.out = captured.out();
        run.err = captured.err();
        return run;
    }

    // The bodies the platform received for the report job.
    std::vector<Json> submissions() const {
        std::vector<Json> bodies;
        for (const auto& call : platform.calls("sims.publish_report_submit")) bodies.push_back(call.fields);
        return bodies;
    }

    // Body of the submission that closes a claim with a failure reason instead of a report.
    static Json closing(const std::string& reason) { return {{"failure", reason}}; }

    // Passed as the bundle content hash and expected back verbatim in the rollouts body.
    static constexpr const char* k_bundle = "4f6c0e1b9a2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccd";

    // Three datasets on cluster c-1: pump has 3 cycles, fresh has no count and empty has a count
    // of 0, and the tests expect the last two to be reported as unknown.
    tarvo_fakes::FakePlatform platform{Json::parse(R"({
      "tokens": ["test-token"],
      "organizations": [{"uuid": "org-1", "name": "Acme"}],
      "projects": [{"id": "p-1", "name": "Line 4", "organizationId": "org-1"}],
      "datasets": [
        {"id": "d-1", "name": "pump", "organizationId": "org-1", "clusterId": "c-1", "cycles": {"count": 3}},
        {"id": "d-2", "name": "fresh", "organizationId": "org-1", "clusterId": "c-1"},
        {"id": "d-3", "name": "empty", "organizationId": "org-1", "clusterId": "c-1", "cycles": {"count": 0}}
      ]})")};
    // Members are built in declaration order: the platform starts, the home is signed in to it,
    // then the API client points at its URL.
    tarvo_fakes::SignedInHome signed_in{platform.start()};
    tarvo_api::nocode::APINoCode api{platform.url()};
    FakeClock clock;
};

// The claim supplies the validation run id and max lag steps sent with the rollouts, and the
// wildcard status list answers the first poll with running and the second with done, giving two
// polls and one 5 s sleep.
TEST_F(Publication, TheHappyPathSendsItsBodiesInOrderAndPrintsTheReports) {
    node.analysis().set_answer(Json::parse(R"({
      "warnings": ["column [brake] has gaps", "short episode"],
      "simulator_validation": {"version": 2, "evaluation": {"score_percent": 87.456},
                               "dataset": {"selected_episodes": [0, 1, 2]}},
      "dataset": {"content_md5": "md5-of-pump", "content_sha256": "sha-of-pump"},
      "summary": {"ignored": true}})"));
    platform.update([](Json& state) {
        state["reportClaims"]["sim-1/impl-1"] = {{"validationRunId", "run-77"}, {"maxLagSteps", 3}};
        state["reportStatuses"]["*"] = Json::parse(R"([
          {"buildMapped": true, "eventStatus": "running", "runs": [{"projectName": "Line 4", "status": "writing"}]},
          {"buildMapped": true, "eventStatus": "done",
           "runs": [{"projectName": "Line 4", "status": "ready", "score": 87.46}]}])");
    });

    // env_init sets the sim's target to 2.0, which appears as the s_tgt predictions below.
    const Run run = publish({.env_init = Json{{"target", 2.0}, {"sim_address", "elsewhere:1"}}});
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_EQ(run.exit, std::nullopt);
    EXPECT_EQ(run.outcome, ReportOutcome::ok);

    const auto actions = node.calls("analysis.actions");
    ASSERT_EQ(actions.size(), 1U);
    EXPECT_EQ(actions[0].header("authorization"), "Bearer node-secret");
    // All three episodes are requested, since the count of 3 is within the default maximum.
    EXPECT_EQ(actions[0].body, R"({"dataset_uuid":"d-1","episodes":[0,1,2]})");

    const auto rollouts = node.calls("analysis.rollouts");
    ASSERT_EQ(rollouts.size(), 1U);
    EXPECT_EQ(rollouts[0].header("authorization"), "Bearer node-secret");
    // The mass rests at the start with no force; the target is the one env_init gave the sim.
    Json episodes = Json::array();
    for (int i = 0; i < 3; ++i)
        episodes.push_back(
            {{"episode", i},
             {"predictions", {{"s_pos", {0.0, 0.0, 0.0}}, {"s_vel", {0.0, 0.0, 0.0}}, {"s_tgt", {2.0, 2.0, 2.0}}}}});
    const Json expected{{"dataset_uuid", "d-1"},
                        {"simulator_id", "sim-1"},
                        {"simulator_implementation_id", "impl-1"},
                        {"validation_run_id", "run-77"},
                        {"bundle_content_hash", k_bundle},
                        {"core_sensor_variables", {"Position", "velocity ", "TARGET"}},
                        {"sensor_variables", {"s_pos", "s_vel", "s_tgt"}},
                        {"action_variables", {"a_f", "a_b"}},
                        {"max_lag_steps", 3},
                        {"episodes", episodes}};
    EXPECT_EQ(rollouts[0].fields.dump(), expected.dump());

    const auto starts = platform.calls("sims.publish_report_start");
    ASSERT_EQ(starts.size(), 1U);
    EXPECT_EQ(starts[0].fields, (Json{{"datasetId", "d-1"}}));
    // The node's snake_case dataset hashes become camelCase, the answer's summary is left out, and
    // the warnings are passed on.
    EXPECT_EQ(Json(submissions()).dump(), Json::parse(R"([{
      "simulatorValidation": {"version": 2, "evaluation": {"score_percent": 87.456},
                              "dataset": {"selected_episodes": [0, 1, 2]}},
      "dataset": {"contentMd5": "md5-of-pump", "contentSha256": "sha-of-pump"},
      "warnings": ["column [brake] has gaps", "short episode"]}])")
                                              .dump());
    EXPECT_EQ(platform.calls("sims.publish_report_status").size(), 2U);
    EXPECT_EQ(clock.sleeps, std::vector<double>{5.0});
    // Without a project id the sim is not linked to any use case.
    EXPECT_TRUE(platform.calls("projects.simulators.link").empty());

    // Warnings print first; the analyzed line keeps the score's full precision while the table
    // rounds it.
    EXPECT_EQ(run.out,
              "warning: column [brake] has gaps\n"
              "warning: short episode\n"
              "✓ Analyzed 3 episodes: score 87.456\n"
              "Simulation reports\n"
              "┏━━━━━━━━━━┳━━━━━━━━┳━━━━━━━┓\n"
              "┃ Use case ┃ Report ┃ Score ┃\n"
              "┡━━━━━━━━━━╇━━━━━━━━╇━━━━━━━┩\n"
              "│ Line 4   │ ready  │ 87.5  │\n"
              "└──────────┴────────┴───────┘\n");
}

TEST_F(Publication, StillBuildingWithAProjectLinksItAndSaysSubmitted) {
    // With max_episodes 2 of 3, pick_episodes chooses 0 and 2; the default status is still
    // building, so there is one poll and no sleep.
    const Run run = publish({.project_id = "p-1", .max_episodes = 2});
    EXPECT_EQ(run.outcome, ReportOutcome::ok);
    ASSERT_EQ(platform.calls("projects.simulators.link").size(), 1U);
    EXPECT_EQ(platform.state()["projectSimulators"]["p-1"], Json::array({"sim-1"}));
    EXPECT_EQ(node.calls("analysis.actions").at(0).fields["episodes"], Json::array({0, 2}));
    EXPECT_EQ(platform.calls("sims.publish_report_status").size(), 1U);
    EXPECT_TRUE(clock.sleeps.empty());
    // The fake node's own analysis: every prediction was a number.
    EXPECT_EQ(run.out,
              "✓ Added the sim to the use case\n"
              "✓ Analyzed 2 episodes: score 100.0\n"
              "✓ Submitted. The platform is still building 'Pump [v2]'; its simulation report appears under the "
              "Reports of each use case using it once the build is done.\n");
    const auto bodies = submissions();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_EQ(bodies[0]["warnings"], Json::array());

    // An empty project id links nothing.
    const Run again = publish({.project_id = ""});
    EXPECT_EQ(platform.calls("projects.simulators.link").size(), 1U);
    EXPECT_EQ(again.out.find("Added the sim"), std::string::npos);
}

TEST_F(Publication, AnArtifactWithoutAScoreIsSubmittedAsItStands) {
    // An evaluation with no score, or a null one, prints - and is submitted unchanged.
    const struct {
        const char* name;
        Json evaluation;
    } cases[] = {
        {"absent", Json{{"rmse", 0.4}}},
        {"null", Json{{"score_percent", nullptr}, {"rmse", 0.4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json artifact{{"version", 2}, {"evaluation", c.evaluation}, {"dataset", {{"selected_episodes", {0, 2}}}}};
        node.analysis().set_answer({{"simulator_validation", artifact},
                                    {"dataset", {{"content_md5", "md5-of-pump"}, {"content_sha256", "sha-of-pump"}}}});
        // The fixture is shared across cases, so submissions are counted from the start of this
        // case.
        const std::size_t before = submissions().size();
        const Run run = publish();
        EXPECT_EQ(run.error, std::nullopt);
        EXPECT_EQ(run.outcome, ReportOutcome::ok);
        EXPECT_NE(run.out.find("✓ Analyzed 2 episodes: score -\n"), std::string::npos) << run.out;
        const auto bodies = submissions();
        ASSERT_EQ(bodies.size(), before + 1);
        EXPECT_EQ(bodies.back().dump(),
                  (Json{{"simulatorValidation", artifact},
                        {"dataset", {{"contentMd5", "md5-of-pump"}, {"contentSha256", "sha-of-pump"}}},
                        {"warnings", Json::array()}})
                      .dump());
    }
}

TEST_F(Publication, ARefusedClaimIsTheErrorAndNothingElseRuns) {
    // A 409 on the claim ends the run with the platform's message; with no claim made there is
    // nothing to close, and the node is never asked.
    platform.refuse("sims.publish_report_start", 409, "A report for this build is already being made", "conflict");
    const Run run = publish();
    EXPECT_EQ(run.error, "A report for this build is already being made");
    EXPECT_TRUE(submissions().empty());
    EXPECT_TRUE(node.calls("analysis.actions").empty());
}

TEST_F(Publication, TheRefusalKeepsThePlatformErrorAsItsCause) {
    platform.refuse("sims.publish_report_start", 403, "Not your simulator", "forbidden");
    const Captured captured;
    try {
        (void)publication::publish_report(node.url(), api, "org-1", "sim-1", "Pump", "impl-1",
                                          TARVO_REFERENCE_SIM_PROJECT, k_bundle, "pump", {}, clock);
        ADD_FAILURE();
    } catch (const PublishReportError& e) {
        // The platform's APIStatusError is nested inside the PublishReportError.
        EXPECT_THROW(std::rethrow_if_nested(e), tarvo_api::common::APIStatusError);
    }
}

TEST_F(Publication, FailuresBeforeTheSubmissionCloseTheClaimWithTheirReason) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string dataset;
        std::string error;
        std::string reason;
    };
    const std::string unfed =
        "The dataset on this node has no action column for the sim's action 'brake'; every action is replayed "
        "from the dataset";
    // Each closing reason matches the error. The node requires node-secret, so stale-secret is
    // refused as not authenticated; a count of 0 is as unknown as no count; with a_b gone from the
    // node's actions, its raw name 'brake' has no column.
    const std::vector<Case> cases{
        {"node refusal",
         [&] {
             node.script("analysis.actions", Reply::json({{"detail", "Dataset is being pruned"}}, 409));
         },
         "pump", "The compute node refused the analysis: Dataset is being pruned",
         "The compute node refused the analysis: Dataset is being pruned"},
        {"wrong credential", [&] { connect("stale-secret", "c-1"); }, "pump",
         "The compute node refused the analysis: Not authenticated",
         "The compute node refused the analysis: Not authenticated"},
        {"unknown count", [] {}, "fresh", "The episode count of 'fresh' is unknown; run `tarvo data stats fresh` first",
         "The episode count of 'fresh' is unknown; run `tarvo data stats fresh` first"},
        {"zero count", [] {}, "empty", "The episode count of 'empty' is unknown; run `tarvo data stats empty` first",
         "The episode count of 'empty' is unknown; run `tarvo data stats empty` first"},
        {"action without a column",
         [&] {
             Json seed = Publication::seed();
             seed["action_variables"] = {"a_f"};
             node.analysis().set_dataset("d-1", seed);
         },
         "pump", unfed, unfed},
        {"no artifact, no warnings",
         [&] {
             node.analysis().set_answer({{"simulator_validation", nullptr}});
         },
         "pump", "The analysis could not be reported to the platform",
         "The analysis could not be reported to the platform"},
        {"no artifact, two warnings",
         [&] {
             // The two warnings, joined by "; ", are cut to 500 characters: 11 for "too short; "
             // and 489 of the long one.
             node.analysis().set_answer({{"warnings", {"too short", std::string(600, 'w')}}});
         },
         "pump", "too short; " + std::string(489, 'w'), "too short; " + std::string(489, 'w')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the platform's submissions and the node's credential and dataset, since
        // earlier cases change them, and clears the scripted answer after its run.
        platform.update([](Json& state) { state["reportSubmissions"] = Json::object(); });
        const std::size_t before = platform.calls("sims.publish_report_submit").size();
        connect("node-secret", "c-1");
        node.analysis().set_dataset("d-1", seed());
        c.arrange();
        const Run run = publish({}, c.dataset);
        EXPECT_EQ(run.error, c.error);
        const auto bodies = submissions();
        ASSERT_EQ(bodies.size(), before + 1);
        EXPECT_EQ(bodies.back(), closing(c.reason));
        node.analysis().set_answer(nullptr);
    }
}

TEST_F(Publication, ASimThatDoesNotStartShowsTheTailOfItsOutput) {
    // A sim that prints on stdout and stderr, then exits 3 before serving.
    const auto failing =
        tarvo_test::SimProjectDir::serving({"/bin/sh", "-c", "echo loading; echo 'Traceback: [bad]' >&2; exit 3"});
    const Run run = publish({}, "pump", failing.path());
    // The error shows both output lines in the order written, while the closing reason is only the
    // first line, without the output.
    EXPECT_EQ(run.error, "The sim did not start:\n\nloading\nTraceback: [bad]");
    EXPECT_EQ(submissions(), std::vector<Json>{closing("The sim did not start:")});
    EXPECT_TRUE(node.calls("analysis.rollouts").empty());
    // No sim process is left running.
    EXPECT_EQ(tarvo_test::own_children(), std::vector<pid_t>{});

    // Without output the failure's own text stands in.
    const auto silent = tarvo_test::SimProjectDir::serving({"/bin/sh", "-c", "exit 4"});
    const Run quiet = publish({}, "pump", silent.path());
    ASSERT_TRUE(quiet.error.has_value());
    // Without output the error holds the failure's own text, naming the sim's address and its exit
    // status 4.
    EXPECT_EQ(quiet.error->rfind("The sim did not start:\n\nThe sim at 'localhost:", 0), 0U) << *quiet.error;
    EXPECT_NE(quiet.error->find("exit status 4"), std::string::npos) << *quiet.error;
}

// Only the newest output is kept, from the start of a line: a sim that
// printed more than that shows the note that earlier output was dropped.
TEST_F(Publication, ASimThatPrintedMoreThanIsKeptShowsItsNewestOutput) {
    const std::size_t kept = tarvo_cli::flows::sim::k_log_kept;
    const auto chatty =
        tarvo_test::SimProjectDir::serving({"/bin/sh", "-c",
                                            "echo early; for i in 1 2 3; do head -c " + std::to_string(2 * kept / 5) +
                                                " /dev/zero | tr '\\0' y; echo; done; echo 'Traceback: X'; exit 3"});
    const Run run = publish({}, "pump", chatty.path());
    ASSERT_TRUE(run.error.has_value());
    const std::string& error = *run.error;
    const std::string start = "The sim did not start:\n\n[earlier output dropped]\n";
    // Its ends, so that a failure does not print megabytes.
    const std::string shown =
        error.substr(0, 60) + "..." + error.substr(error.size() - std::min<std::size_t>(error.size(), 60));
    EXPECT_TRUE(error.starts_with(start + "yyyy")) << shown;
    EXPECT_TRUE(error.ends_with("yyyy\nTraceback: X")) << shown;
    // The output part of the error stays within kept bytes.
    EXPECT_LE(error.size(), start.size() + kept) << shown;
    EXPECT_EQ(submissions(), std::vector<Json>{closing("The sim did not start:")});
}

TEST_F(Publication, AReplayFailureNamesItsKindAndStopsTheSim) {
    // A recorded force that is no number cannot be put into the sim's float slot.
    Json seed = Publication::seed();
    // Episode 0's force holds a string, which the sim cannot take as a float.
    seed["episodes"][0]["actions"]["a_f"] = {0, "fast", 0};
    node.analysis().set_dataset("d-1", seed);
    const Run run = publish();
    ASSERT_TRUE(run.error.has_value());
    EXPECT_EQ(run.error->rfind("The sim failed while replaying the dataset (ValueError: ", 0), 0U) << *run.error;
    EXPECT_NE(run.error->find("); validate it with `tarvo sim validate --steps 100`"), std::string::npos);
    ASSERT_EQ(submissions().size(), 1U);
    // Unlike a start failure, the whole error, hint included, is the closing reason.
    EXPECT_EQ(submissions()[0]["failure"], *run.error);
    EXPECT_TRUE(node.calls("analysis.rollouts").empty());
    EXPECT_EQ(tarvo_test::own_children(), std::vector<pid_t>{});
}

TEST_F(Publication, ARefusedSubmissionClosesTheClaimAndPassesOn) {
    // A 500 on the submit call is passed on as APIStatusError after a closing submission is sent.
    platform.refuse("sims.publish_report_submit", 500, "Upload store unavailable", "internal");
    const Captured captured;
    EXPECT_THROW((void)publication::publish_report(node.url(), api, "org-1", "sim-1", "Pump", "impl-1",
                                                   TARVO_REFERENCE_SIM_PROJECT, k_bundle, "pump", {}, clock),
                 tarvo_api::common::APIStatusError);
    // The refused submission, then the closing.
    const auto bodies = submissions();
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_TRUE(bodies[0].contains("simulatorValidation"));
    EXPECT_EQ(bodies[1], closing("Upload store unavailable"));
    // Nothing is polled after a refused submission.
    EXPECT_TRUE(platform.calls("sims.publish_report_status").empty());
}

TEST_F(Publication, AFailureAfterTheSubmissionLeavesTheClaimAlone) {
    // Once the submission has gone through, a failed status poll sends no closing.
    platform.refuse("sims.publish_report_status", 500, "Status unavailable", "internal");
    const Captured captured;
    EXPECT_THROW((void)publication::publish_report(node.url(), api, "org-1", "sim-1", "Pump", "impl-1",
                                                   TARVO_REFERENCE_SIM_PROJECT, k_bundle, "pump", {}, clock),
                 tarvo_api::common::APIStatusError);
    const auto bodies = submissions();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_TRUE(bodies[0].contains("simulatorValidation"));
}

TEST_F(Publication, AFailedClosingIsLoggedAndTheOriginalErrorStands) {
    // Both the analysis and the closing fail; the closing failure is logged on stderr at debug
    // level, and the node's refusal stays the reported error.
    node.script("analysis.actions", Reply::json({{"detail", "gone"}}, 404));
    platform.refuse("sims.publish_report_submit", 500, "Upload store unavailable", "internal");
    const tarvo_test::ScopedEnv env{{"TARVO_LOG_LEVEL", "debug"}};
    const Run run = publish();
    EXPECT_EQ(run.error, "The compute node refused the analysis: gone");
    EXPECT_NE(run.err.find("Could not close the report claim report-"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": Upload store unavailable"), std::string::npos) << run.err;
}

TEST_F(Publication, AStopSignalDuringTheAnalysisStillClosesTheClaimAndStaysTheOneThatCame) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // The handler raises the interrupt while the analysis request is in flight, then holds its
        // reply for up to 5 s.
        node.route("POST", "/ml/analysis-actions", "analysis.actions", [this, signal](const tarvo_fakes::Request&) {
            exits::request_interrupt(signal);
            node.pause(std::chrono::seconds(5));
            return Reply::json(Json::object());
        });
        const std::size_t before = submissions().size();
        const Captured captured;
        EXPECT_THROW((void)publication::publish_report(node.url(), api, "org-1", "sim-1", "Pump", "impl-1",
                                                       TARVO_REFERENCE_SIM_PROJECT, k_bundle, "pump", {}, clock),
                     exits::Interrupted)
            << signal;
        // The recorded signal is the one raised, and it is cleared so the next iteration starts
        // clean.
        EXPECT_EQ(exits::interrupt_signal(), signal);
        exits::clear_interrupt();
        const auto bodies = submissions();
        ASSERT_EQ(bodies.size(), before + 1) << signal;
        EXPECT_EQ(bodies.back(), closing("Interrupted")) << signal;
    }
}

TEST_F(Publication, ALookupFailureEndsTheCommandBeforeAnyClaim) {
    // An unknown dataset name exits with status 1 before the claim is started.
    const Run run = publish({}, "nothing-like-it");
    EXPECT_EQ(run.exit, 1);
    EXPECT_TRUE(platform.calls("sims.publish_report_start").empty());
}

class ReportWait : public Publication {};

// The status never leaves running, so the wait returns the last status it saw.
TEST_F(ReportWait, AStatusThatNeverSettlesIsPolledUntilPastTheDeadline) {
    platform.update([](Json& state) {
        state["reportStatuses"]["job-1"] = Json::parse(R"([{"buildMapped": true, "eventStatus": "running"}])");
    });
    const Captured captured;
    const Json last = publication::wait_for_reports(api, "org-1", "sim-1", "impl-1", "job-1", clock);
    EXPECT_EQ(last["eventStatus"], "running");
    // Polls at 0, 5, ..., 120 s; the one at 120 s (plus the clock's ticks) is past the deadline.
    EXPECT_EQ(platform.calls("sims.publish_report_status").size(), 25U);
    EXPECT_EQ(clock.sleeps, std::vector<double>(24, 5.0));
}

TEST_F(ReportWait, AFailedBuildOrAnUnmappedOneEndsTheWaitAtOnce) {
    // A build error, an unmapped build or a failed event each end the wait after a single poll
    // with no sleep, returning that status.
    for (const Json& status : {Json{{"buildStatus", "ERROR"}, {"buildMapped", true}}, Json{{"buildMapped", false}},
                               Json{{"buildMapped", true}, {"eventStatus", "failed"}}}) {
        platform.update([&](Json& state) { state["reportStatuses"]["job-1"] = Json::array({status}); });
        const std::size_t before = platform.calls("sims.publish_report_status").size();
        const Captured captured;
        EXPECT_EQ(publication::wait_for_reports(api, "org-1", "sim-1", "impl-1", "job-1", clock), status);
        EXPECT_EQ(platform.calls("sims.publish_report_status").size(), before + 1);
    }
    EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
