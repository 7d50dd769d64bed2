// `tarvo cluster sims` as a user runs it: the fake platform fans a clustering
// out into one training job per cluster, the reports are its scripted
// "sim_analyze" jobs, and questions are answered on standard input.

#include <algorithm>
#include <optional>
#include <string>

#include "data_fixture.hpp"
#include "utf8/utf8.hpp"

namespace {

using tarvo_test::Json;
using tarvo_test::RunResult;
using testing::HasSubstr;
using testing::Not;

constexpr const char* k_uuid = "5b0e3c52-8f4d-4d0e-9a51-2f6a3c1d7e90";

class ClusterSims : public tarvo_test::DataWorld {
protected:
    void SetUp() override {
        DataWorld::SetUp();
        if (IsSkipped()) return;
        seed_record({{"id", k_uuid}, {"name", "pump-line"}});
        platform.update([](Json& state) {
            state["projects"] = Json::parse(R"([{"id": "p-1", "name": "Line 4", "organizationId": "org-1"}])");
            state["simulatorJobs"].push_back({{"id", "clu-1"},
                                              {"organizationId", "org-1"},
                                              {"operation", "cluster_create"},
                                              {"status", "done"},
                                              {"datasetUuid", k_uuid},
                                              {"datasetName", "pump-line"},
                                              {"createdAt", "2026-01-01T00:00:00Z"},
                                              {"params", {{"lens", "aggregate"}, {"n_clusters", 2}}},
                                              {"result", {{"cluster_labels", {{"0", "steady"}, {"1", "[peak]"}}}}}});
        });
    }

    RunResult sims(const std::vector<std::string>& args, const std::string& input = "1\n") const {
        std::vector<std::string> argv{"cluster", "sims"};
        argv.insert(argv.end(), args.begin(), args.end());
        return sandbox.run(argv, {.input = input});
    }

    std::vector<Json> submitted(const std::string& operation) const {
        std::vector<Json> bodies;
        for (const auto& call : platform.calls("simulator_jobs.submit"))
            if (call.fields.value("operation", "") == operation) bodies.push_back(call.fields);
        return bodies;
    }

    void script_training(const Json& result) { platform.script_job("sim_train", {.result = result}); }
    void script_analysis(const Json& result) { platform.script_job("sim_analyze", {.result = result}); }
};

TEST_F(ClusterSims, TrainsTheClustersItMayAndSaysWhyTheOthersWereSkipped) {
    platform.update([](Json& state) { state["clusterSimStatuses"]["clu-1"]["1"] = {{"value", "simulator_training"}}; });
    script_training({{"name", "line steady"}, {"simulation_score", 96.0}, {"n_rows", 1200}});
    const RunResult r = sims({"--gpu", "--name", "line", "--no-report"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(submitted("cluster_sims").size(), 1u);
    EXPECT_EQ(submitted("cluster_sims")[0]["params"],
              (Json{{"clustering_job_id", "clu-1"}, {"gpu_enabled", true}, {"name", "line"}}));
    EXPECT_THAT(r.out, HasSubstr("✓ Trained 1 sim(s) for pump-line, skipped 1 cluster(s)\n"));
    EXPECT_THAT(r.out, HasSubstr("line steady"));
    EXPECT_THAT(r.out, HasSubstr("1,200"));
    EXPECT_THAT(r.out, HasSubstr("96.0 / 100"));
    EXPECT_THAT(r.out, HasSubstr("line [peak]: already training"));
    EXPECT_THAT(r.out, Not(HasSubstr("Simulation reports")));
    EXPECT_TRUE(submitted("sim_analyze").empty());
}

TEST_F(ClusterSims, AsksForTheGpuAndTheBaseNameWhenNotGiven) {
    script_training({});
    script_training({});
    // The clustering, GPU "True", then Enter for the use case as the base name.
    const RunResult r = sims({"--no-report"}, "1\n2\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Enable GPU acceleration?"));
    EXPECT_THAT(r.out, HasSubstr("Base sim name"));
    EXPECT_EQ(submitted("cluster_sims")[0]["params"],
              (Json{{"clustering_job_id", "clu-1"}, {"gpu_enabled", true}, {"name", "pump-line"}}));
    EXPECT_THAT(r.out, HasSubstr("✓ Trained 2 sim(s) for pump-line\n"));
}

TEST_F(ClusterSims, AlreadyTrainedDataIsTrainedAgainOnlyWithConsent) {
    platform.update([](Json& state) { state["trainedClusters"]["clu-1"] = {"0", "1"}; });
    const RunResult declined = sims({"--no-gpu", "--name", "line", "--no-report"}, "1\n\n");
    EXPECT_EQ(declined.status, 0) << declined.err;
    EXPECT_THAT(declined.out, HasSubstr("line steady: The rows of cluster 0 trained a sim already.\n"
                                        "line [peak]: The rows of cluster 1 trained a sim already.\n"));
    EXPECT_THAT(declined.out, HasSubstr("Train new sims for those 2 cluster(s) anyway?"));
    EXPECT_THAT(declined.out, HasSubstr("No sims trained for pump-line; all 2 cluster(s) were skipped"));
    EXPECT_THAT(declined.out, HasSubstr("line steady: The rows of cluster 0 trained a sim already"));
    EXPECT_EQ(submitted("cluster_sims").size(), 1u);
    EXPECT_TRUE(platform.calls("simulator_jobs.get").empty());

    script_training({{"n_rows", 30}});
    script_training({{"n_rows", 10}});
    const RunResult confirmed = sims({"--no-gpu", "--name", "line", "--no-report"}, "1\ny\n");
    EXPECT_EQ(confirmed.status, 0) << confirmed.err;
    ASSERT_EQ(submitted("cluster_sims").size(), 3u);
    EXPECT_EQ(
        submitted("cluster_sims")[2]["params"],
        (Json{{"clustering_job_id", "clu-1"}, {"gpu_enabled", false}, {"name", "line"}, {"allow_duplicate", true}}));
    EXPECT_THAT(confirmed.out, HasSubstr("✓ Trained 2 sim(s) for pump-line\n"));
}

TEST_F(ClusterSims, ReportsReadTheEpisodesFirstThenAnalyzeASpreadOfThem) {
    script_training({{"n_rows", 300}});
    script_training({{"n_rows", 20}});
    script_analysis({{"dataset", {{"n_episodes", 100}}}});
    script_analysis({{"dataset", {{"n_episodes", 5}}}});
    Json selected = Json::array();
    for (int i = 0; i < 20; ++i) selected.push_back(i);
    script_analysis({{"simulator_validation",
                      {{"evaluation", {{"score_percent", 87.25}}}, {"dataset", {{"selected_episodes", selected}}}}}});
    script_analysis({{"warnings", {"too few rows", "no [actions]"}}});

    const RunResult r = sims({"--no-gpu", "--name", "line"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<Json> analyses = submitted("sim_analyze");
    ASSERT_EQ(analyses.size(), 4u);
    const std::vector<std::string> sim_ids = {analyses[0]["simulatorUuid"], analyses[1]["simulatorUuid"]};
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 2; ++i) {
            const Json& body = analyses[static_cast<std::size_t>(pass * 2 + i)];
            EXPECT_EQ(body["datasetUuid"], k_uuid);
            EXPECT_EQ(body["simulatorUuid"], sim_ids[static_cast<std::size_t>(i)]);
            if (pass == 0) {
                EXPECT_EQ(body["params"], (Json{{"compute", "none"}}));
            }
        }
    }
    const Json spread = analyses[2]["params"]["episodes"];
    ASSERT_EQ(spread.size(), 20u);
    EXPECT_EQ(spread.front(), 0);
    EXPECT_EQ(spread.back(), 99);
    EXPECT_EQ(analyses[3]["params"], (Json{{"episodes", {0, 1, 2, 3, 4}}}));

    EXPECT_THAT(r.out, HasSubstr("Simulation reports"));
    EXPECT_THAT(r.out, HasSubstr("│ line steady │ 20       │ 87.2  │ written"));
    EXPECT_THAT(r.out, HasSubstr("│ line [peak] │ -        │ -     │ not written: too few rows; no [actions]"));
    // Printed lines wrap at 80 columns when piped.
    EXPECT_THAT(r.out,
                HasSubstr("Reports appear in the use cases using each sim; pass --project to add them to\none.\n"));
    EXPECT_TRUE(platform.calls("projects.simulators.link").empty());
}

// A sim the training left without a name is reported by its id, whole on one line, and the table still fits the
// 80 columns: the reasons beside it wrap, and their long words break, instead.
TEST_F(ClusterSims, ASimWithoutANameIsReportedByItsWholeId) {
    const std::string sim_id = "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a";
    script_training({{"sim_name", ""}, {"simulator_id", sim_id}});
    script_training({});
    script_analysis({{"dataset", {{"n_episodes", 5}}}});
    script_analysis({{"dataset", {{"n_episodes", 5}}}});
    script_analysis(
        {{"warnings", {"too few rows", "no values of supply_temperature_east_pump_line_after_the_new_valves"}}});
    script_analysis({{"warnings", {"too few rows"}}});

    const RunResult r = sims({"--no-gpu", "--name", "line"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string report = r.out.substr(r.out.find("Simulation reports"));
    EXPECT_THAT(report, HasSubstr("│ " + sim_id + " │")) << report;
    std::size_t start = 0;
    for (std::size_t end = report.find('\n'); end != std::string::npos; start = end + 1, end = report.find('\n', start))
        EXPECT_LE(utf8::display_width(report.substr(start, end - start)), 80) << report;
}

TEST_F(ClusterSims, AProjectGetsTheSimsFirstAndAFailedLinkOnlyWarns) {
    for (const char* project : {"p-1", "p-gone"}) {
        platform.update([](Json& state) { state["trainedClusters"] = Json::object(); });
        script_training({});
        script_training({});
        script_analysis({{"dataset", {{"n_episodes", 0}}}});
        script_analysis(Json::object());
        const RunResult r = sims({"--no-gpu", "--name", project, "--project", project});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("not written: no episodes to analyze"));
        EXPECT_THAT(r.out, Not(HasSubstr("pass --project")));
        if (std::string(project) == "p-1") {
            EXPECT_THAT(r.out, HasSubstr("✓ Added 2 sim(s) to the use case\n"));
            EXPECT_EQ(platform.state()["projectSimulators"]["p-1"].size(), 2u);
        } else {
            EXPECT_THAT(r.out, HasSubstr("Could not add p-gone steady to the use case: No such project\n"));
            EXPECT_THAT(r.out, HasSubstr("Could not add p-gone [peak] to the use case: No such project\n"));
            EXPECT_THAT(r.out, Not(HasSubstr("Added")));
        }
    }
    // The link comes before the first pass.
    const auto journal = platform.journal();
    const auto first_link = std::find_if(journal.begin(), journal.end(),
                                         [](const auto& call) { return call.operation == "projects.simulators.link"; });
    const auto first_analysis = std::find_if(journal.begin(), journal.end(), [](const auto& call) {
        return call.operation == "simulator_jobs.submit" && call.fields.value("operation", "") == "sim_analyze";
    });
    EXPECT_LT(first_link - journal.begin(), first_analysis - journal.begin());
}

// A fan-out or a training answered in the wrong shape ends the command at that
// answer: a job or sim id that is not text before any poll, a status that is
// not text at the first poll of the batch.
TEST_F(ClusterSims, AnAnswerOfTheWrongShapeEndsTheCommandAtThatAnswer) {
    const auto started = [](const Json& job_id, const Json& simulator_id = "sim-1") {
        return Json{{"status", "startRequested"},  {"clusterId", "0"}, {"label", "steady"}, {"name", "line steady"},
                    {"simulatorId", simulator_id}, {"jobId", job_id}};
    };
    const struct {
        Json jobs;
        std::optional<Json> look_up;
        std::string words;
    } cases[] = {
        {Json::array({started(5)}), std::nullopt,
         R"(the job submission is not what tarvo expects ("jobId" of item 1 of "jobs")"},
        {Json::array({started("J1", Json::array({"sim-1"}))}), std::nullopt,
         R"(the job submission is not what tarvo expects ("simulatorId" of item 1 of "jobs")"},
        {Json::array({{{"status", 3}, {"clusterId", "0"}}}), std::nullopt,
         R"(the job submission is not what tarvo expects ("status" of item 1 of "jobs")"},
        {Json::array({started("J1"), started("J2")}), Json{{"id", "J1"}, {"status", nullptr}},
         R"(the job look-up is not what tarvo expects ("status")"},
    };
    for (const auto& c : cases) {
        platform.script("simulator_jobs.submit", tarvo_fakes::Reply::json({{"jobs", c.jobs}}, 201));
        if (c.look_up) platform.script("simulator_jobs.get", tarvo_fakes::Reply::json(*c.look_up));
        const std::size_t polls = platform.calls("simulator_jobs.get").size();
        const RunResult r = sims({"--no-gpu", "--name", "line", "--no-report"});
        EXPECT_EQ(r.status, 1) << c.jobs;
        const std::string of = c.look_up ? " of the job look-up" : " of the job submission";
        EXPECT_EQ(r.err, "Error: The platform's answer to " + c.words + of + " is not text)\n") << c.jobs;
        EXPECT_THAT(r.out, Not(HasSubstr("Trained")));
        EXPECT_EQ(platform.calls("simulator_jobs.get").size(), polls + (c.look_up ? 1 : 0)) << c.jobs;
        EXPECT_EQ(platform.journal().back().operation, c.look_up ? "simulator_jobs.get" : "simulator_jobs.submit");
    }
}

TEST_F(ClusterSims, RefusesAnEpisodeCountOutOfRangeBeforeAnyRequest) {
    for (const char* episodes : {"0", "501", "x"}) {
        const RunResult r = sims({"-n", episodes});
        EXPECT_EQ(r.status, 2) << episodes;
        EXPECT_THAT(r.err, HasSubstr("--episodes"));
        EXPECT_TRUE(platform.journal().empty()) << episodes;
    }
}

}  // namespace
