// `tarvo sim train|score|analyze` as a user runs them: data-driven sims are
// simulator records of the fake platform, trainings and analyses its scripted
// jobs, traces come from the fake node, and questions are answered on standard input.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "data_fixture.hpp"

namespace {

using tarvo_test::Json;
using tarvo_test::RunResult;
using testing::HasSubstr;
using testing::Not;

// Used as the uuid of the seeded dataset "pump-line". Submissions must carry it as datasetUuid.
constexpr const char* k_uuid = "5b0e3c52-8f4d-4d0e-9a51-2f6a3c1d7e90";

// Adds data-driven sims, a prefixed runner and request counters to the data fixture.
class SimDdm : public tarvo_test::DataWorld {
protected:
    void SetUp() override {
        DataWorld::SetUp();
        // If the base SetUp skipped the test, it returns before touching the platform.
        if (IsSkipped()) return;
        // The dataset's three episodes are why `--all` later sends episodes 0, 1 and 2.
        seed_record({{"id", k_uuid}, {"name", "pump-line"}, {"cycles", {{"count", 3}}}});
    }

    // Puts "sim" in front of the arguments and passes the given text to standard input.
    RunResult sim(const std::vector<std::string>& args, const std::string& input = {}) const {
        std::vector<std::string> argv{"sim"};
        argv.insert(argv.end(), args.begin(), args.end());
        return sandbox.run(argv, {.input = input});
    }

    // A data-driven sim whose build 2 is trained, with `score` recorded.
    void seed_sim(const std::string& id, const std::string& name, const std::string& created,
                  const Json& score = 91.5) {
        // Only version 2 has a score the tests look for. Version 1 is DONE but scores 10, and
        // version 3 is still BUILDING. The score test expects "version: 2", so the shown build is
        // neither the building one nor the older trained one.
        platform.update([&](Json& state) {
            state["simulators"].push_back(
                {{"id", id},
                 {"name", name},
                 {"type", "ddmSim"},
                 {"organizationId", "org-1"},
                 {"createdAt", created},
                 {"versions",
                  {{{"version", 1}, {"configurationStatus", "DONE"}, {"simulationScore", 10}},
                   {{"version", 2}, {"configurationStatus", "DONE"}, {"simulationScore", score}},
                   {{"version", 3}, {"configurationStatus", "BUILDING"}}}}});
        });
    }

    // Returns the request fields of every job submission, in the order the platform received them.
    // Tests index into this list and use back() for the latest one.
    std::vector<Json> submitted() const {
        std::vector<Json> bodies;
        for (const auto& call : platform.calls("simulator_jobs.submit")) bodies.push_back(call.fields);
        return bodies;
    }

    // Every request the platform and the node heard.
    std::size_t requests() const { return platform.journal().size() + node.journal().size(); }
};

// Reads the whole file as raw bytes, so exported traces can be compared byte for byte.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each case must end with status 2 and no request to the platform or the node, so options are
// checked before any network call. An all-blank `--episodes` together with `--all` still counts as
// passing both. With "1,x,-2", only the first bad item, 'x', is reported.
TEST_F(SimDdm, AnalyzeRefusesMisusedOptionsBeforeAnyRequest) {
    seed_sim("sim-a", "pump", "2026-01-02T00:00:00Z");
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--episodes", "1", "--all"}, "Error: pass --episodes or --all, not both"},
        {{"--episodes", "  ", "--all"}, "Error: pass --episodes or --all, not both"},
        {{"--cached-only", "--reset"}, "Error: --cached-only can't be combined with --reset"},
        {{"--episodes", ",,"}, "no episode indices given"},
        {{"--episodes=-1"}, "'-1' is not a non-negative episode index (expected e.g. 0,3,7)"},
        {{"--episodes", "1,x,-2"}, "'x' is not a non-negative episode index (expected e.g. 0,3,7)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"analyze", "pump-line", "--sim", "pump"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = sim(args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_THAT(r.err, HasSubstr(c.error));
        EXPECT_EQ(requests(), 0u) << c.error;
    }
}

// When no sim exists, the command ends with status 1 and its message on standard output, not
// standard error.
TEST_F(SimDdm, PickingBySimReferenceEndsOnNoneUnknownOrAmbiguous) {
    const RunResult none = sim({"analyze", "pump-line", "--sim", "pump"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out,
              "No trained data-driven sims found. Train one with `tarvo sim train <dataset>` or `tarvo cluster "
              "sims`.\n");

    // The second sim's id equals the first one's name, which sets up the ambiguous case. The later
    // creation time makes it the newer of the two.
    seed_sim("sim-old", "pump", "2026-01-01T00:00:00Z");
    seed_sim("pump", "[other]", "2026-01-03T00:00:00Z");
    const struct {
        const char* ref;
        const char* out;
    } cases[] = {
        {"Pump", "No trained data-driven sim named 'Pump' in this organization.\n"},
        {" pump", "No trained data-driven sim named ' pump' in this organization.\n"},
        {"[x]", "No trained data-driven sim named '[x]' in this organization.\n"},
        // The name of one and the uuid of the other: the newer first.
        {"pump", "'pump' matches 2 sims — pass its uuid instead: pump, sim-old\n"},
    };
    // References match exactly: case, leading spaces and brackets all count. An ambiguous
    // reference lists the uuids of the candidates, newest first. None of these cases submits a
    // job.
    for (const auto& c : cases) {
        const RunResult r = sim({"analyze", "pump-line", "--sim", c.ref});
        EXPECT_EQ(r.status, 1) << c.ref;
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_TRUE(submitted().empty());
}

// Each iteration seeds a sim newer than every earlier one. Since the picker lists the newest
// first, the answer "1" always selects the sim just added. The score is printed in its JSON form:
// 100.0 keeps its decimal, 0 stays an integer, and null gives the "not recorded" line.
TEST_F(SimDdm, ScorePicksASimAndPrintsItsTrainedBuild) {
    const struct {
        Json score;
        const char* line;
    } cases[] = {
        {87.5, "  simulation_score: 87.5\n"},
        {Json::parse("100.0"), "  simulation_score: 100.0\n"},
        {0, "  simulation_score: 0\n"},
        {nullptr, "  simulation_score: not recorded (its training reported no score)\n"},
    };
    // n gives each sim a unique id and name and a creation day later than the previous one.
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "sim-" + std::to_string(++n);
        seed_sim(id, "pump " + std::to_string(n), "2026-01-0" + std::to_string(n) + "T00:00:00Z", c.score);
        // The newest is offered first.
        const RunResult r = sim({"score"}, "1\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("Select a sim:"));
        EXPECT_THAT(r.out, HasSubstr("pump " + std::to_string(n) + " (uuid: " + id + ")"));
        EXPECT_THAT(r.out, HasSubstr("  name:             pump " + std::to_string(n) +
                                     "\n"
                                     "  version:          2\n" +
                                     c.line));
    }
}

// script_job queues the training job's result. The submission must carry the dataset's uuid and,
// since the name answer was empty, the dataset's name as simulatorName.
TEST_F(SimDdm, TrainAsksWhatTheCommandLineLeftOutAndPrintsTheReport) {
    platform.script_job("sim_train", {.result = {{"name", "pump-line"}, {"simulation_score", 96.0}}});
    // GPU: the second entry ("True"); the name: Enter takes the dataset's.
    const RunResult r = sim({"train", "pump-line"}, "2\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Enable GPU acceleration?"));
    EXPECT_THAT(r.out, HasSubstr("✓ Trained sim pump-line from pump-line\n"));
    ASSERT_EQ(submitted().size(), 1u);
    // Only the GPU flag is asked about and sent in params. No other parameter appears in the body.
    EXPECT_EQ(submitted()[0], (Json{{"operation", "sim_train"},
                                    {"datasetUuid", k_uuid},
                                    {"params", {{"gpu_enabled", true}}},
                                    {"simulatorName", "pump-line"}}));

    // With both --no-gpu and --name on the command line, no question is asked. The name is sent
    // untrimmed, leading and trailing spaces included.
    const RunResult named = sim({"train", "pump-line", "--no-gpu", "--name", " sim a "});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_THAT(named.out, Not(HasSubstr("Enable GPU acceleration?")));
    EXPECT_EQ(submitted().back()["params"], (Json{{"gpu_enabled", false}}));
    EXPECT_EQ(submitted().back()["simulatorName"], " sim a ");
}

TEST_F(SimDdm, TrainingTrainedDataAgainNeedsTheUsersWord) {
    const char* const k_detail = "The data of 'pump-line' trained sim-a already";
    // Declined: the detail, then nothing more.
    platform.refuse("simulator_jobs.submit", 409, k_detail, "dataset_already_trained");
    const RunResult declined = sim({"train", "pump-line", "--gpu", "--name", "pump"}, "n\n");
    EXPECT_EQ(declined.status, 0) << declined.err;
    EXPECT_THAT(declined.out, HasSubstr(std::string(k_detail) + ".\n"));
    EXPECT_THAT(declined.out, HasSubstr("Train a new sim on the same data anyway?"));
    EXPECT_THAT(declined.out, Not(HasSubstr("Trained sim")));
    EXPECT_EQ(platform.calls("simulator_jobs.submit").size(), 1u);

    // Confirmed: the same submission with "allow_duplicate".
    platform.refuse("simulator_jobs.submit", 409, k_detail, "dataset_already_trained");
    platform.script_job("sim_train", {.result = {{"name", "pump"}}});
    const RunResult confirmed = sim({"train", "pump-line", "--gpu", "--name", "pump"}, "y\n");
    EXPECT_EQ(confirmed.status, 0) << confirmed.err;
    EXPECT_THAT(confirmed.out, HasSubstr("✓ Trained sim pump from pump-line\n"));
    // The count includes the declined submission from above. The first one here is refused and the
    // second one is accepted. The retry repeats the same body with allow_duplicate added to
    // params.
    ASSERT_EQ(submitted().size(), 3u);
    EXPECT_EQ(submitted()[1]["params"], (Json{{"gpu_enabled", true}}));
    EXPECT_EQ(submitted()[2], (Json{{"operation", "sim_train"},
                                    {"datasetUuid", k_uuid},
                                    {"params", {{"gpu_enabled", true}, {"allow_duplicate", true}}},
                                    {"simulatorName", "pump"}}));

    // Refused again after the user's yes: its detail, status 1.
    platform.refuse("simulator_jobs.submit", 409, k_detail, "dataset_already_trained", 2);
    const RunResult twice = sim({"train", "pump-line", "--gpu", "--name", "pump"}, "y\n");
    EXPECT_EQ(twice.status, 1);
    EXPECT_THAT(twice.err, HasSubstr(k_detail));
    EXPECT_THAT(twice.out, Not(HasSubstr("Trained sim")));
}

// A training's answers of the wrong shape end it at that answer: an id that is
// not text before any poll, a status that is not text at the first poll.
TEST_F(SimDdm, ATrainingAnsweredInTheWrongShapeEndsAtThatAnswer) {
    using tarvo_fakes::Reply;
    // Each case scripts the submission reply, with status 201. A non-text jobId ends the run
    // before any poll. A non-text status ends it at the first poll, so only those cases script a
    // look-up reply.
    const struct {
        Json submission;
        std::optional<Json> look_up;
        std::string line;
    } cases[] = {
        {{{"jobId", 5}}, std::nullopt, "the job submission is not what tarvo expects (\"jobId\" of the job submission"},
        {{{"jobId", Json::array({"J1"})}},
         std::nullopt,
         "the job submission is not what tarvo expects (\"jobId\" of the job submission"},
        {{{"jobId", "J1"}},
         Json{{"id", "J1"}, {"status", 2}},
         "the job look-up is not what tarvo expects (\"status\" of the job look-up"},
        {{{"jobId", "J1"}},
         Json{{"id", "J1"}, {"status", {{"state", "done"}}}},
         "the job look-up is not what tarvo expects (\"status\" of the job look-up"},
    };
    for (const auto& c : cases) {
        platform.script("simulator_jobs.submit", Reply::json(c.submission, 201));
        if (c.look_up) platform.script("simulator_jobs.get", Reply::json(*c.look_up));
        // The journal builds up across cases, so the poll count is taken before each run and
        // compared with the count after it.
        const std::size_t polls = platform.calls("simulator_jobs.get").size();
        const RunResult r = sim({"train", "pump-line", "--gpu", "--name", "pump"});
        EXPECT_EQ(r.status, 1) << c.submission;
        EXPECT_EQ(r.err, "Error: The platform's answer to " + c.line + " is not text)\n") << c.submission;
        EXPECT_THAT(r.out, Not(HasSubstr("Trained sim")));
        EXPECT_EQ(platform.calls("simulator_jobs.get").size(), polls + (c.look_up ? 1 : 0)) << c.submission;
        // The last request must be the one with the wrong-shaped answer, so nothing more is sent
        // after it.
        EXPECT_EQ(platform.journal().back().operation, c.look_up ? "simulator_jobs.get" : "simulator_jobs.submit");
    }
}

// "3, 1,3,,007" becomes [3, 1, 7]: spaces are trimmed, empty items and repeats dropped, first
// order kept, and "007" read as 7. An all-blank value sends no episodes key at all. An empty value
// with `--all` does not count as `--episodes`, unlike the blank one refused above. `--all` sends 0
// through 2 from the dataset's count of 3. `--cached-only` sets compute to "none"; the default is
// "missing". `--reset` adds reset without any episodes.
TEST_F(SimDdm, AnalyzeSendsTheEpisodesAndShowsTheResult) {
    seed_sim("sim-a", "pump", "2026-01-02T00:00:00Z");
    const Json result = Json::parse(R"({"status": "analyzed", "coverage": {"analyzed": [1, 3]},
                                        "warnings": ["[b]é[/b]"]})");
    const struct {
        std::vector<std::string> args;
        Json params;
    } cases[] = {
        {{"--episodes", "3, 1,3,,007"}, {{"compute", "missing"}, {"episodes", {3, 1, 7}}}},
        {{"--episodes", "   "}, {{"compute", "missing"}}},
        {{"--episodes", "", "--all"}, {{"compute", "missing"}, {"episodes", {0, 1, 2}}}},
        {{"--cached-only", "--all"}, {{"compute", "none"}, {"episodes", {0, 1, 2}}}},
        {{"--reset"}, {{"compute", "missing"}, {"reset", true}}},
    };
    for (const auto& c : cases) {
        platform.script_job("sim_analyze", {.result = result});
        std::vector<std::string> args{"analyze", "pump-line", "--sim", "sim-a"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = sim(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(submitted().back(), (Json{{"operation", "sim_analyze"},
                                            {"datasetUuid", k_uuid},
                                            {"params", c.params},
                                            {"simulatorUuid", "sim-a"}}));
        // "2" is the number of entries in coverage.analyzed. The total shows as "?" because the
        // result gives none. Warnings are printed literally, with no markup applied.
        EXPECT_THAT(r.out, HasSubstr("Sim pump vs dataset pump-line: 2 of ? episodes analyzed\n"));
        EXPECT_THAT(r.out, HasSubstr("warning: [b]é[/b]\n"));
    }
}

// `--json` prints the job result with two-space indentation and keys in the order they were
// received. Markup-like keys and empty arrays are left unchanged.
TEST_F(SimDdm, AnalyzeAsJsonPrintsTheResultAsItIs) {
    seed_sim("sim-a", "pump", "2026-01-02T00:00:00Z");
    platform.script_job("sim_analyze",
                        {.result = Json::parse(R"({"status": "done", "sensors": {"[red]t": {"mae": 0.5}}, "n": []})")});
    const RunResult r = sim({"analyze", "pump-line", "--sim", "pump", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\n"
              "  \"status\": \"done\",\n"
              "  \"sensors\": {\n"
              "    \"[red]t\": {\n"
              "      \"mae\": 0.5\n"
              "    }\n"
              "  },\n"
              "  \"n\": []\n"
              "}\n");
}

// A "cleared" status prints one line and ignores `--export`: the folder is not created and the
// node is not asked for any trace.
TEST_F(SimDdm, AClearedAnalysisIsOneLineAndExportsNothing) {
    seed_sim("sim-a", "pump", "2026-01-02T00:00:00Z");
    platform.script_job("sim_analyze", {.result = {{"status", "cleared"}}});
    const auto folder = sandbox.home() / "traces";
    const RunResult r = sim({"analyze", "pump-line", "--sim", "pump", "--reset", "--export", folder.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Cleared the analysis of 'pump' against 'pump-line'.\n");
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(node.calls("analysis.trace").empty());
}

// `--all` is refused with status 1 when the dataset has no cycles record or a count of 0. The
// check uses the first dataset record, which the loop overwrites, and it happens before any job is
// submitted.
TEST_F(SimDdm, AllWithoutAnEpisodeCountSubmitsNothing) {
    seed_sim("sim-a", "pump", "2026-01-02T00:00:00Z");
    for (const Json& cycles : {Json(nullptr), Json{{"count", 0}}}) {
        platform.update([&](Json& state) { state["datasets"][0]["cycles"] = cycles; });
        const RunResult r = sim({"analyze", "pump-line", "--sim", "pump", "--all"});
        EXPECT_EQ(r.status, 1) << cycles;
        EXPECT_EQ(r.out, "The dataset's episode count is unknown; run `tarvo data stats` first.\n");
    }
    EXPECT_TRUE(submitted().empty());
}

// The node holds traces for episodes 2 and 4 only. Explicitly requested episodes are exported in
// request order. A trace the node lacks, episode 3, is reported and not written. File names pad
// the index to six digits, so episode 2 becomes episode_000002.csv.
TEST_F(SimDdm, ExportWritesTheTracesTheNodeHasAndSaysWhichItHasNot) {
    seed_sim("sim-a", "pump", "2026-01-02T00:00:00Z");
    node.set_trace(k_uuid, "sim-a", 2, "t,temp\n0,1.5\n");
    node.set_trace(k_uuid, "sim-a", 4, "t,temp\n0,2.5\n");
    const auto folder = sandbox.home() / "out";

    platform.script_job("sim_analyze", {.result = {{"status", "analyzed"}, {"coverage", {{"analyzed", {2, 3, 4}}}}}});
    const RunResult asked =
        sim({"analyze", "pump-line", "--sim", "pump", "--episodes", "2,3,4", "--export", folder.string(), "--json"});
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_THAT(asked.out, HasSubstr("wrote " + (folder / "episode_000002.csv").string() + "\n" +
                                     "episode 3 is not analyzed on this node\n" + "wrote " +
                                     (folder / "episode_000004.csv").string() + "\n"));
    EXPECT_EQ(read(folder / "episode_000002.csv"), "t,temp\n0,1.5\n");
    EXPECT_EQ(read(folder / "episode_000004.csv"), "t,temp\n0,2.5\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "episode_000003.csv"));

    // Without episodes: those the node reports analyzed, and only real indices.
    std::filesystem::remove_all(folder);
    // Without `--episodes`, the export uses the episodes in coverage.analyzed. Entries that are
    // not non-negative integers are refused and quoted in their JSON form, so no file path is
    // built from "../x" or -1. As a result, exactly one file is written.
    platform.script_job(
        "sim_analyze", {.result = Json::parse(R"({"status": "analyzed", "coverage": {"analyzed": [4, "../x", -1]}})")});
    const RunResult covered = sim({"analyze", "pump-line", "--sim", "pump", "--export", folder.string()});
    EXPECT_EQ(covered.status, 0) << covered.err;
    EXPECT_THAT(covered.out, HasSubstr("'\"../x\"' is not an episode index; not exported.\n"));
    EXPECT_THAT(covered.out, HasSubstr("'-1' is not an episode index; not exported.\n"));
    EXPECT_THAT(covered.out, HasSubstr("wrote " + (folder / "episode_000004.csv").string() + "\n"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    // An analyzed result that lists no coverage exports nothing.
    std::filesystem::remove_all(folder);
    // An analyzed result without a coverage list gets a message, and the folder is not created.
    platform.script_job("sim_analyze", {.result = {{"status", "analyzed"}}});
    const RunResult uncovered = sim({"analyze", "pump-line", "--sim", "pump", "--export", folder.string()});
    EXPECT_EQ(uncovered.status, 0) << uncovered.err;
    EXPECT_THAT(uncovered.out, HasSubstr("The analysis lists no analyzed episodes, so there is nothing to export.\n"));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// `--export` checks that the node is running before submitting, so a stopped node ends the run
// with status 1 and no job is sent.
TEST_F(SimDdm, ExportNeedsTheNodeBeforeAnythingIsSubmitted) {
    seed_sim("sim-a", "pump", "2026-01-02T00:00:00Z");
    node.stop();
    const RunResult r = sim({"analyze", "pump-line", "--sim", "pump", "--export", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Compute node is not running. Start it with: tarvo compute connect"));
    EXPECT_TRUE(submitted().empty());
}

}  // namespace
