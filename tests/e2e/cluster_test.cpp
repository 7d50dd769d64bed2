// `tarvo cluster create|list|delete|convert` as a user runs them: clusterings
// are scripted jobs of the fake platform, the cache lives on the fake node,
// and questions are answered on standard input.

#include "data_fixture.hpp"

namespace {

using tarvo_test::Json;
using tarvo_test::RunResult;
using testing::HasSubstr;

// Id of the dataset the tests cluster. It is seeded below under the name pump-line, and
// seed_clustering names a job's dataset "pump-line" only when it is given this id; every other id
// gets "oven".
constexpr const char* k_uuid = "5b0e3c52-8f4d-4d0e-9a51-2f6a3c1d7e90";
// Id of the second dataset, oven. List uses it to show that a name reference is turned into this
// id, and CreateRefusesWhatCannotBeClustered uses it as a dataset with no discrete sensor.
constexpr const char* k_other_uuid = "0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91";

// Fixture on top of DataWorld. Each test starts with the same two datasets, clustering limits and
// two projects in the fake platform, and has helpers to run the command and to read what was
// submitted.
class Cluster : public tarvo_test::DataWorld {
protected:
    // The base setup runs first. When it marks the test skipped, the method returns before any
    // record is seeded into a world that was never started.
    void SetUp() override {
        DataWorld::SetUp();
        if (IsSkipped()) return;
        // pump-line names three sensors. Introspection types mode and shift as discrete (shift in
        // lower case) and temp as continuous, so the interactive create has a discrete column to
        // offer: the first create case expects mode as option 1 and sends it as
        // categorical_variable.
        seed_record({{"id", k_uuid},
                     {"name", "pump-line"},
                     {"sidecar", {{"sensor_variables", {"temp", "mode", "shift"}}}},
                     {"introspection",
                      {{"temp", {{"variable_type", "Continuous"}}},
                       {"mode", {{"variable_type", "Discrete"}}},
                       {"shift", {{"variable_type", "discrete"}}}}}});
        // oven has one sensor and no introspection here. CreateRefusesWhatCannotBeClustered adds a
        // continuous-only introspection to it, so that the categorical lens finds no discrete
        // sensor.
        seed_record({{"id", k_other_uuid}, {"name", "oven"}, {"sidecar", {{"sensor_variables", {"temp"}}}}});
        platform.update([](Json& state) {
            // Limits for c-1 as the ml.limits call returns them; maxClusters is a string while
            // minClusters is a number. The create cases show ml.limits is called only when the
            // count is asked for, never when --n-clusters is given.
            state["mlLimits"]["c-1"] = {{"minClusters", 2}, {"maxClusters", "8"}};
            // Two projects of the same organization. The convert test that asks for a project
            // answers 2 and expects p-2 in the publication, so the order of this array is the
            // order of the picker.
            state["projects"] = Json::parse(R"([{"id": "p-1", "name": "Line 4", "organizationId": "org-1"},
                                                {"id": "p-2", "name": "Oven", "organizationId": "org-1"}])");
        });
    }

    // Runs `tarvo cluster` followed by args in the sandbox, with input as its standard input so
    // the command's prompts can be answered line by line.
    RunResult cluster(const std::vector<std::string>& args, const std::string& input = {}) const {
        std::vector<std::string> argv{"cluster"};
        argv.insert(argv.end(), args.begin(), args.end());
        return sandbox.run(argv, {.input = input});
    }

    // A finished clustering on the platform.
    void seed_clustering(const std::string& id, const std::string& dataset, const std::string& created,
                         const Json& params, const Json& result) {
        // Appends the job straight into the platform state as a done cluster_create job of org-1,
        // with no run of the CLI. datasetName follows the id, and ListShowsTheFinishedClusterings
        // nulls it afterwards to test the fallback.
        platform.update([&](Json& state) {
            state["simulatorJobs"].push_back({{"id", id},
                                              {"organizationId", "org-1"},
                                              {"operation", "cluster_create"},
                                              {"status", "done"},
                                              {"datasetUuid", dataset},
                                              {"datasetName", dataset == k_uuid ? "pump-line" : "oven"},
                                              {"createdAt", created},
                                              {"params", params},
                                              {"result", result}});
        });
    }

    // Field bodies of every simulator_jobs.submit call, oldest first. The platform keeps calls for
    // the whole test, so tests read [0] for a single run and back() for the latest run in a loop.
    std::vector<Json> submitted() const {
        std::vector<Json> bodies;
        for (const auto& call : platform.calls("simulator_jobs.submit")) bodies.push_back(call.fields);
        return bodies;
    }
};

// Scripted result with two clusters of 30 and 10 rows. Shares are 30/40 = 75% and 10/40 = 25%. The
// bracketed label must come out literally, and only cluster 0 has a description, so row 1 ends
// after its share.
const char* const k_two_clusters = R"({
    "summary": {"n_clusters": 2, "cluster_sizes": {"0": 30, "1": 10}},
    "cluster_labels": {"0": "steady", "1": "[peak]"},
    "cluster_descriptions": {"0": "Normal running"}})";

// With both count and lens on the command line, create prompts for nothing and never calls
// ml.limits. The submission still gets use_case, taken from the dataset's name.
TEST_F(Cluster, CreateWithEveryOptionAsksNothing) {
    // The next cluster_create submission finishes with this result.
    platform.script_job("cluster_create", {.result = Json::parse(k_two_clusters)});
    const RunResult r = cluster({"create", "pump-line", "--n-clusters", "5", "--lens", "aggregate"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The headline takes its count from summary.n_clusters (2), not from the 5 requested. The hint
    // about --bounds closes the table.
    EXPECT_EQ(r.out,
              "✓ Clustered pump-line into 2 clusters (aggregate lens)\n"
              " #  cluster     rows  description\n"
              "─────────────────────────────────────\n"
              " 0  steady   30  75%  Normal running\n"
              " 1  [peak]   10  25%\n"
              "Pass --bounds to see each cluster's numeric sensor ranges.\n");
    ASSERT_EQ(submitted().size(), 1u);
    // The dataset is sent by id even though it was named, and n_clusters goes out as the number 5.
    EXPECT_EQ(submitted()[0],
              (Json{{"operation", "cluster_create"},
                    {"datasetUuid", k_uuid},
                    {"params", {{"n_clusters", 5}, {"lens", "aggregate"}, {"use_case", "pump-line"}}}}));
    EXPECT_TRUE(platform.calls("ml.limits").empty());
}

TEST_F(Cluster, CreateAsksWhatTheCommandLineLeftOut) {
    // Each case holds the extra arguments, the answers on standard input, the params expected in
    // the submission (use_case is added below), whether limits were fetched, and the lens phrase
    // in the headline.
    const struct {
        std::vector<std::string> args;
        std::string input;
        Json params;
        bool limits_asked;
        const char* lens_text;
    } cases[] = {
        {{},
         "4\n3\n1\n",
         {{"n_clusters", 4}, {"lens", "categorical"}, {"categorical_variable", "mode"}},
         true,
         "(categorical lens on mode)"},
        {{}, "\n2\n", {{"lens", "temporal"}}, true, "(temporal lens, auto-detected count)"},
        {{"--n-clusters", " AUTO "}, "1\n", {{"lens", "aggregate"}}, false, "(aggregate lens, auto-detected count)"},
        {{"--n-clusters", "", "--lens", ""},
         "1\n",
         {{"lens", "aggregate"}},
         false,
         "(aggregate lens, auto-detected count)"},
        {{"--n-clusters", "3", "--lens", "categorical", "--categorical-variable", "shift"},
         "",
         {{"n_clusters", 3}, {"lens", "categorical"}, {"categorical_variable", "shift"}},
         false,
         "(categorical lens on shift)"},
        {{"--n-clusters", "3", "--lens", "temporal", "--categorical-variable", "mode"},
         "",
         {{"n_clusters", 3}, {"lens", "temporal"}, {"categorical_variable", "mode"}},
         false,
         "(temporal lens on mode)"},
        {{"--n-clusters", "3", "--lens", "spiral"},
         "",
         {{"n_clusters", 3}, {"lens", "spiral"}},
         false,
         "(spiral lens)"},
    };
    // The platform's call log grows over the loop, so the expected ml.limits count is a running
    // tally. Only the first two cases ask for the count and fetch limits; the rest give
    // --n-clusters, even a blank one.
    std::size_t limits = 0;
    // Case 1, "4\n3\n1\n": count 4, lens 3 = categorical, column 1 = mode. Case 2: Enter leaves
    // the count automatic (no n_clusters is sent), then lens 2 = temporal. " AUTO " and "" both
    // mean auto with no prompt, and an empty --lens is asked for. A --categorical-variable is sent
    // with the temporal lens too, and the unknown lens "spiral" is passed through as given.
    for (const auto& c : cases) {
        // A result is scripted again before each run, so every case's job finishes with the
        // two-cluster payload.
        platform.script_job("cluster_create", {.result = Json::parse(k_two_clusters)});
        std::vector<std::string> args{"create", "pump-line"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = cluster(args, c.input);
        EXPECT_EQ(r.status, 0) << c.input << r.err;
        // The expected params are copied per case so that adding use_case does not change the
        // table.
        Json params = c.params;
        params["use_case"] = "pump-line";
        EXPECT_EQ(submitted().back()["params"], params) << c.input;
        if (c.limits_asked) ++limits;
        EXPECT_EQ(platform.calls("ml.limits").size(), limits) << c.input;
        // The "Press Enter" prompt text appears exactly in the runs that asked for the count, the
        // same runs that fetched limits.
        EXPECT_EQ(r.out.find("Press Enter") != std::string::npos, c.limits_asked) << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.lens_text));
        // A picker offers only the discrete sensors.
        if (c.input == "4\n3\n1\n") {
            // The first case expects the discrete column prompt with mode as its first option.
            EXPECT_THAT(r.out, HasSubstr("Select the discrete column to group by:\n  1) mode\n"));
        }
    }
}

// Refusals of create: counts that do not parse or are below 1 exit with status 2, and a
// categorical lens on a dataset with no discrete sensor exits with 1. Nothing is submitted in any
// case.
TEST_F(Cluster, CreateRefusesWhatCannotBeClustered) {
    platform.update([](Json& state) {
        // datasets[1] is oven, the second record seeded. It now has one continuous sensor, so the
        // categorical lens finds 0 discrete sensors.
        state["datasets"][1]["sidecar"] = {{"sensor_variables", {"temp"}}};
        state["datasets"][1]["introspection"] = {{"temp", {{"variable_type", "Continuous"}}}};
    });
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"create", "oven", "--n-clusters", "five"},
         2,
         "Error: Invalid value for '--n-clusters': expected a whole number or 'auto'\n"},
        {{"create", "oven", "--n-clusters", "0"},
         2,
         "Error: Invalid value for '--n-clusters': 0 is not in the range x>=1.\n"},
        {{"create", "oven", "--n-clusters", "-3", "--lens", "aggregate"},
         2,
         "Error: Invalid value for '--n-clusters': -3 is not in the range x>=1.\n"},
        {{"create", "oven", "--n-clusters", "3", "--lens", "categorical"},
         1,
         "There are 0 discrete sensors in the dataset; cannot use the categorical lens.\n"},
    };
    for (const auto& c : cases) {
        // Size of the platform journal before the run, so a status-2 case can show that the run
        // made no platform request at all.
        const std::size_t asked = platform.journal().size();
        const RunResult r = cluster(c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        // Only the end of standard error is fixed; the expected text is the last line there.
        EXPECT_THAT(r.err, testing::EndsWith(c.err));
        // submitted() covers the whole test, so this stays empty only if none of the four runs
        // submitted a job.
        EXPECT_TRUE(submitted().empty());
        // A count that is no count is refused before the platform hears of the command.
        if (c.status == 2) {
            EXPECT_EQ(platform.journal().size(), asked) << c.err;
        }
    }
}

// A job that finishes with a null result ends with status 1 after a notice; no "Clustered"
// headline or table is printed.
TEST_F(Cluster, AnEmptyResultEndsAfterTheNoticeWithoutAHeadline) {
    // Json() is null, not an empty object.
    platform.script_job("cluster_create", {.result = Json()});
    const RunResult r = cluster({"create", "pump-line", "--n-clusters", "auto", "--lens", "aggregate"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("finished without a result payload"));
    EXPECT_THAT(r.out, testing::Not(HasSubstr("Clustered")));
}

// An empty listing exits 0 with a hint. The same message from convert exits 1
// (ConvertStopsWithoutAClusteringOrAPublication).
TEST_F(Cluster, ListShowsTheFinishedClusterings) {
    RunResult r = cluster({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "No clustering results found. Run `tarvo cluster create <dataset>` first.\n");

    // job-a's params have no n_clusters, so its count 6 is read from
    // result.artifact.n_clusters_resolved and tagged [auto] in the listing.
    seed_clustering("job-a", k_uuid, "2026-01-01T00:00:01Z", {{"lens", "aggregate"}, {"use_case", "pump-line"}},
                    {{"artifact", {{"n_clusters_resolved", 6}}}});
    // job-b has an empty createdAt, shown as "-", and no use_case, shown as "?". Its count 4 was
    // requested, so it gets no [auto], and its categorical variable follows the lens in
    // parentheses.
    seed_clustering("job-b", k_other_uuid, "",
                    {{"lens", "categorical"}, {"categorical_variable", "[m]"}, {"n_clusters", 4}},
                    {{"summary", {{"n_clusters", 4}}}});
    // With job-b's datasetName null, the dataset column falls back to the dataset's id.
    platform.update([](Json& state) { state["simulatorJobs"][1]["datasetName"] = nullptr; });

    // The table keeps its natural width, since COLUMNS is not narrowed for this command; the text
    // fits a line per row, and no id or time is cut.
    r = cluster({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    // At 80 columns the clustering's text would have to wrap and break to 21 lines; at its natural width the
    // listing takes 12 rows of the window: it keeps it, ids and times whole, the dataset's id too where its name
    // is missing.
    EXPECT_EQ(
        r.out,
        "┏━━━━━━━┳━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┳━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┳━━━━━━━━━━━━━━━━━"
        "━━━━━┓\n"
        "┃ id    ┃ clustering                                ┃ dataset                              ┃ created        "
        "      ┃\n"
        "┡━━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━╇━━━━━━━━━━━━━━━━━"
        "━━━━━┩\n"
        "│ job-a │ pump-line · aggregate · 6 clusters [auto] │ pump-line                            │ "
        "2026-01-01T00:00:01Z │\n"
        "│ job-b │ ? · categorical ([m]) · 4 clusters        │ 0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91 │ -          "
        "          │\n"
        "└───────┴───────────────────────────────────────────┴──────────────────────────────────────┴─────────────────"
        "─────┘\n");
    // An empty reference counts as none.
    EXPECT_EQ(cluster({"list", ""}).out, r.out);
    // A dataset reference narrows the list: oven is resolved to its id, sent as the datasetUuid
    // query of simulator_jobs.list, and only job-b is shown.
    r = cluster({"list", "oven"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("job-b"));
    EXPECT_THAT(r.out, testing::Not(HasSubstr("job-a")));
    EXPECT_EQ(platform.calls("simulator_jobs.list").back().query_value("datasetUuid"), k_other_uuid);
}

// Node cache for pump-line with three slots. The aggregate slot has an automatic count resolved to
// 6. The categorical slot on mode has 4. The temporal slot has 3 requested but no resolved count,
// which the picker shows as "? clusters".
const char* const k_cache = R"([
    {"lens": "aggregate", "n_clusters": null, "n_clusters_resolved": 6},
    {"lens": "categorical", "categorical_variable": "mode", "n_clusters": 4, "n_clusters_resolved": 4},
    {"lens": "temporal", "n_clusters": 3}])";

// Each case picks one slot and confirms. The delete query names the slot by its lens and the keys
// the slot holds with a value: the aggregate slot's null n_clusters is left out, and counts go as
// strings ("4", "3").
TEST_F(Cluster, DeleteRemovesThePickedSlotFromTheNode) {
    const struct {
        std::string pick;
        std::string label;
        tarvo_fakes::Pairs query;
    } cases[] = {
        {"1", "aggregate · 6 clusters [auto]", {{"lens", "aggregate"}}},
        {"2",
         "categorical (mode) · 4 clusters",
         {{"lens", "categorical"}, {"categorical_variable", "mode"}, {"n_clusters", "4"}}},
        {"3", "temporal · ? clusters", {{"lens", "temporal"}, {"n_clusters", "3"}}},
    };
    for (const auto& c : cases) {
        // The cache is reset on every pass, because each confirmed delete removes a slot from the
        // fake node.
        node.set_clusters(k_uuid, Json::parse(k_cache));
        // Named by its uuid, the dataset is still shown by its name.
        const RunResult r = cluster({"delete", k_uuid}, c.pick + "\ny\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out,
                  "Select a clustering to delete:\n"
                  "  1) aggregate · 6 clusters [auto]\n"
                  "  2) categorical (mode) · 4 clusters\n"
                  "  3) temporal · ? clusters\n"
                  "Choose 1-3 [1]: " +
                      c.pick +
                      "\n"
                      "Delete 'pump-line · " +
                      c.label +
                      "' from the node? [y/N]: y\n"
                      "Deleted. The platform still lists its `cluster create` job.\n");
        // The node request carries the dataset id in its path, the slot in its query and the
        // stored credential as a bearer token.
        const auto call = node.calls("clusters.delete").back();
        EXPECT_EQ(call.params.at("dataset"), k_uuid);
        EXPECT_EQ(call.query, c.query);
        EXPECT_EQ(call.header("authorization"), std::string("Bearer ") + k_credential);
        // Three slots less the one deleted.
        EXPECT_EQ(node.clusters(k_uuid).size(), 2u);
    }
}

// The cache is kept when the user declines, when the node answers deleted=false, and when it
// refuses with 503. Each run exits 1 without "Deleted.", and all three slots remain.
TEST_F(Cluster, DeleteKeepsTheCacheWhenItCannotOrMayNot) {
    const struct {
        const char* what;
        std::string input;
        std::optional<tarvo_fakes::Reply> reply;
        std::string err;
    } cases[] = {
        {"declined", "1\nn\n", std::nullopt, "Aborted!\n"},
        {"not confirmed by the node", "1\ny\n", tarvo_fakes::Reply::json({{"deleted", false}}),
         "Could not delete the clustering: the compute node did not confirm the deletion\n"},
        {"refused by the node", "1\ny\n", tarvo_fakes::Reply::json({{"detail", "busy"}}, 503),
         "Could not delete the clustering: "},
    };
    for (const auto& c : cases) {
        node.set_clusters(k_uuid, Json::parse(k_cache));
        // Cases that reach the node get their scripted reply first. The declined case scripts
        // nothing, because it never calls the node.
        if (c.reply) node.script("clusters.delete", *c.reply);
        const RunResult r = cluster({"delete", "pump-line"}, c.input);
        EXPECT_EQ(r.status, 1) << c.what;
        // For the 503 case only the prefix is fixed; the rest of the line comes from the node's
        // reply.
        EXPECT_THAT(r.err, HasSubstr(c.err)) << c.what;
        EXPECT_THAT(r.out, testing::Not(HasSubstr("Deleted."))) << c.what;
        EXPECT_EQ(node.clusters(k_uuid).size(), 3u) << c.what;
    }
    // Two delete calls in all: the declined run made none.
    EXPECT_EQ(node.calls("clusters.delete").size(), 2u);

    // With an empty cache, delete exits 1 before any picker or confirmation, so no input is given.
    node.set_clusters(k_uuid, Json::array());
    const RunResult empty = cluster({"delete", "pump-line"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "No cached clusterings for 'pump-line' on this node.\n");
}

// With --project given, no project list is fetched. Result scenarios the project already has (by
// name) are skipped, the others published; published lines come before skipped ones, whatever the
// result's order.
TEST_F(Cluster, ConvertPublishesTheScenariosOfThePickedClustering) {
    seed_clustering("job-a", k_uuid, "2026-01-01T00:00:01Z", {{"lens", "aggregate"}, {"n_clusters", 3}},
                    {{"summary", {{"n_clusters", 3}}}});
    platform.update([](Json& state) {
        // The project already holds a scenario named steady, so the steady in the convert result
        // is skipped.
        state["scenarios"] = {{{"id", "s-0"}, {"name", "steady"}, {"projectId", "p-1"}, {"organizationId", "org-1"}}};
    });
    platform.script_job(
        "cluster_convert",
        {.result = Json::parse(R"({"scenarios": [{"name": "[peak]"}, {"name": "steady"}, {"name": "idle"}]})")});
    // "1\n" picks the only finished clustering.
    const RunResult r = cluster({"convert", "--project", "p-1"}, "1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Everything before the "Choose" line is the picker, and its own line ends at the answer, so
    // only the publication report that follows is compared.
    const std::string out = r.out.substr(r.out.find("Choose"));
    EXPECT_EQ(out.substr(out.find('\n') + 1),
              "  published '[peak]' (uuid: scenario-2)\n"
              "  published 'idle' (uuid: scenario-3)\n"
              "  skipped 'steady': the project already has it\n"
              "Done. Published 2 scenario(s).\n");
    ASSERT_EQ(submitted().size(), 1u);
    // A convert submission carries only the clustering job id, with no dataset.
    EXPECT_EQ(submitted()[0], (Json{{"operation", "cluster_convert"}, {"params", {{"clustering_job_id", "job-a"}}}}));
    // The publication is sent with just the project id.
    EXPECT_EQ(platform.calls("simulator_jobs.publish_scenarios").front().fields, (Json{{"projectId", "p-1"}}));
    EXPECT_TRUE(platform.calls("projects.list").empty());
}

// Two jobs whose labels read the same are both listed with identical text and told apart by their
// position. An empty --project counts as none, so the project is asked for.
TEST_F(Cluster, ConvertTellsClusteringsThatReadAlikeApartAndAsksForTheProject) {
    for (const char* id : {"job-a", "job-b"})
        seed_clustering(id, k_uuid, id == std::string("job-a") ? "2026-01-01T00:00:02Z" : "2026-01-01T00:00:01Z",
                        {{"lens", "aggregate"}, {"n_clusters", 3}}, {{"summary", {{"n_clusters", 3}}}});
    // Answers: clustering 2, then project 2, which is p-2.
    const RunResult r = cluster({"convert", "--project", ""}, "2\n2\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("  1) pump-line · aggregate · 3 clusters\n  2) pump-line · aggregate · 3 clusters\n"));
    EXPECT_THAT(r.out, HasSubstr("Publish the scenarios to which use case (project)?"));
    // Item 2 is job-b, the job with the earlier createdAt.
    EXPECT_EQ(submitted().at(0)["params"]["clustering_job_id"], "job-b");
    EXPECT_EQ(platform.calls("simulator_jobs.publish_scenarios").front().fields["projectId"], "p-2");
    EXPECT_THAT(r.out, HasSubstr("Done. Published 0 scenario(s).\n"));
}

// Without a finished clustering, convert exits 1 before asking for a project. Then, with one
// clustering, a refused publication and an answer with no lists each end in a single line and no
// "Done.".
TEST_F(Cluster, ConvertStopsWithoutAClusteringOrAPublication) {
    RunResult r = cluster({"convert"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No clustering results found. Run `tarvo cluster create <dataset>` first.\n");
    EXPECT_TRUE(platform.calls("projects.list").empty());

    // The seeded job finishes with an empty result object; only the publication answer is varied
    // below.
    seed_clustering("job-a", k_uuid, "2026-01-01T00:00:01Z", {{"lens", "aggregate"}}, Json::object());
    const struct {
        const char* what;
        tarvo_fakes::Reply reply;
        std::string line;
    } cases[] = {
        {"refused", tarvo_fakes::Reply::json({{"detail", "Project [archived]"}, {"code", "archived"}}, 409),
         "Project [archived]\n"},
        {"no lists", tarvo_fakes::Reply::json({{"created", Json::array()}}, 201),
         "The platform's answer to the scenario publication lists no created and skipped scenarios.\n"},
    };
    for (const auto& c : cases) {
        // The publication answer is scripted per case; the convert job itself is not.
        platform.script("simulator_jobs.publish_scenarios", c.reply);
        r = cluster({"convert", "--project", "p-1"}, "1\n");
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_THAT(r.out, testing::EndsWith(c.line)) << c.what;
        EXPECT_THAT(r.out, testing::Not(HasSubstr("Done."))) << c.what;
    }
    // Two convert jobs were submitted, one per failing publication. The first run of this test
    // found no clustering and submitted nothing.
    EXPECT_EQ(submitted().size(), 2u);
}

}  // namespace
