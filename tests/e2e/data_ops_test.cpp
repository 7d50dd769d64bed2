// `tarvo data score|stats|suggest|prune|split` as a user runs them: the ML
// operation runs as a scripted job of the fake platform, reports are compared
// as plain text, and questions are answered on standard input.

#include <optional>

#include "data_fixture.hpp"

namespace {

using tarvo_test::Json;
using tarvo_test::RunResult;
using testing::HasSubstr;
using JobScript = tarvo_fakes::FakePlatform::JobScript;

// Id of the seeded record: ScoreByUuid names the dataset by this id, the other tests by its name
// pump-line.
constexpr const char* k_uuid = "5b0e3c52-8f4d-4d0e-9a51-2f6a3c1d7e90";

class DataOps : public tarvo_test::DataWorld {
protected:
    void SetUp() override {
        DataWorld::SetUp();
        // When the base fixture skipped the test, the platform was never started, so there is
        // nothing to seed.
        if (IsSkipped()) return;
        // The sidecar roles seeded here are what the prune preview shows in its role column: temp
        // as sensor, valve as action.
        seed_record({{"id", k_uuid},
                     {"name", "pump-line"},
                     {"sidecar", {{"sensor_variables", {"temp", "flow"}}, {"action_variables", {"valve"}}}}});
    }

    // Queues one job result for the operation. Tests that run a command several times queue one
    // result per submission, consumed in the order queued.
    void script(const std::string& operation, const char* result) {
        platform.script_job(operation, {.result = Json::parse(result)});
    }

    // The parameters of each job submitted for the dataset, in order (null when none were sent).
    std::vector<Json> submitted(const std::string& operation) const {
        // Every submission must name the operation and this dataset. A submission with no params
        // field is recorded as null, which is how sending nothing differs from sending an empty
        // object in the prune tests.
        std::vector<Json> params;
        for (const auto& call : platform.calls("simulator_jobs.submit")) {
            EXPECT_EQ(call.fields["operation"], operation);
            EXPECT_EQ(call.fields["datasetUuid"], k_uuid);
            params.push_back(call.fields.value("params", Json()));
        }
        return params;
    }

    // These commands reach the node only through platform jobs, so the node's journal stays empty.
    void expect_node_untouched() const { EXPECT_TRUE(node.journal().empty()); }
};

// The score keeps the form it arrived in, so 40.0 stays 40.0 and 97 stays 97. poor_quality adds
// [POOR], markup in reasons is printed as text, and score sends no params.
TEST_F(DataOps, ScoreByUuidPrintsPlainLines) {
    script("data_score", R"({"report": {"data_quality_score": 82.5, "variables": {
        "temp": {"quality_score": 40.0, "poor_quality": true, "reasons": ["mostly empty", "[bold]flat[/bold]"]},
        "flow": {"quality_score": 97}}}})");
    const RunResult r = data({"score", k_uuid});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Data quality score: 82.5\n  temp: 40.0 [POOR]\n    - mostly empty\n    - [bold]flat[/bold]\n"
              "  flow: 97\n");
    EXPECT_EQ(submitted("data_score"), std::vector<Json>{Json()});
    expect_node_untouched();
}

TEST_F(DataOps, AJobWithoutAResultReportsAnEmptyOne) {
    const struct {
        const char* command;
        const char* operation;
        std::string report;
    } cases[] = {
        {"score", "data_score", "Data quality score: N/A\n"},
        {"stats", "stats",
         "Rows: ?  ·  episodes unknown (training can't load it with these roles)  ·\nsource: computed\n"
         "No sensor or action variables to report.\n"},
        {"suggest", "core_variables",
         "Rows: ?\nNo changes suggested.\nSuggested: 0 of 0 sensor(s), 0 of 0 action(s).\n"
         "Keep: 0 of 0 staged variable(s) pass the checks and are not listed above.\nNo sensor passed the checks.\n"},
    };
    // The fake numbers jobs from 1 and the counter is bumped before use, so the three runs expect
    // job-1, job-2 and job-3.
    int job = 0;
    for (const auto& c : cases) {
        platform.script_job(c.operation, {.result = Json()});
        const RunResult r = data({c.command, "pump-line"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Job job-" + std::to_string(++job) +
                             " finished without a result payload — the compute node reported done but\n"
                             "returned nothing.\n" +
                             c.report);
    }
}

// A job whose status ends FAILED reports its status log, and a 403 on submit shows the platform's
// message. An unknown dataset name fails before any submit, so only the first two runs reach
// simulator_jobs.submit; all three end with status 1 and empty standard output.
TEST_F(DataOps, FailedRefusedAndUnknownEndWithStatusOneAndNoReport) {
    platform.script_job("data_score", {.statuses = {"running", "FAILED"}, .status_log = "node out of memory"});
    RunResult r = data({"score", "pump-line"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("job failed: node out of memory"));

    platform.refuse("simulator_jobs.submit", 403, "ML jobs are not enabled for this organization");
    r = data({"stats", "pump-line"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("ML jobs are not enabled for this organization"));

    r = data({"suggest", "no-such-set"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("No staged dataset 'no-such-set'"));
    EXPECT_EQ(platform.calls("simulator_jobs.submit").size(), 2u);
}

// An answer of the wrong shape ends the command at that answer, in the words
// of every such answer: a job id that is not text is never put into the next
// address, and a status that is not text is polled once, not for the 120 s of "stats".
TEST_F(DataOps, AJobAnsweredInTheWrongShapeEndsTheCommandAtThatAnswer) {
    using tarvo_fakes::Reply;
    const std::string submission = R"(the job submission is not what tarvo expects ("jobId" of the job submission)";
    const std::string look_up = R"(the job look-up is not what tarvo expects ("status" of the job look-up)";
    // The first three cases break the jobId, as an array, a number or an object, so no look-up
    // follows. The last three break the status, as a number, null or an object, so exactly one
    // look-up is made.
    const struct {
        Json job_id;
        std::optional<Json> status;
        std::string words;
    } cases[] = {
        {Json::array({"J1"}), std::nullopt, submission},
        {5, std::nullopt, submission},
        {{{"id", "J1"}}, std::nullopt, submission},
        {"J1", 5, look_up},
        {"J1", nullptr, look_up},
        {"J1", Json{{"phase", "done"}}, look_up},
    };
    for (const auto& c : cases) {
        platform.script("simulator_jobs.submit", Reply::json({{"jobId", c.job_id}}, 201));
        if (c.status) platform.script("simulator_jobs.get", Reply::json({{"id", "J1"}, {"status", *c.status}}));
        // Look-ups accumulate over the loop, so the count taken before this run is the baseline.
        const std::size_t polls = platform.calls("simulator_jobs.get").size();
        const RunResult r = data({"stats", "pump-line"});
        EXPECT_EQ(r.status, 1) << c.job_id << c.status.value_or("-");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: The platform's answer to " + c.words + " is not text)\n");
        const auto calls = platform.calls("simulator_jobs.get");
        ASSERT_EQ(calls.size(), polls + (c.status ? 1 : 0)) << c.job_id << c.status.value_or("-");
        if (c.status) {
            // A text job id is put into the look-up address under the organization of the saved
            // record.
            EXPECT_EQ(calls.back().path, "/v1/organizations/org-1/simulator-jobs/J1");
        }
        // The last call the platform saw is the bad answer's own call, so nothing was sent after
        // it.
        EXPECT_EQ(platform.journal().back().operation, c.status ? "simulator_jobs.get" : "simulator_jobs.submit");
    }
    expect_node_untouched();
}

TEST_F(DataOps, StatsSendsTheMetricsAskedForAndPrintsATablePerRole) {
    const char* result = R"({"cached": true, "row_count": 48210, "cycles": {"count": 61},
        "sensors": {"temp": {"kind": "numeric", "stats": {"mean": 21.456789, "p25": 20}}, "fl[ow]": {"stats": {"p25": 2.0}}},
        "actions": {"valve": {"kind": "binary", "stats": {"mean": 0.5}}}})";
    script("stats", result);
    script("stats", result);
    const RunResult r = data({"stats", "pump-line", "--metrics", " mean, p25,,mean"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Rows: 48210  ·  61 episode(s)  ·  source: cache\n"
              "Sensors\n"
              "┏━━━━━━━━━━┳━━━━━━━━━┳━━━━━━━┳━━━━━┓\n"
              "┃ variable ┃ kind    ┃  mean ┃ p25 ┃\n"
              "┡━━━━━━━━━━╇━━━━━━━━━╇━━━━━━━╇━━━━━┩\n"
              "│ temp     │ numeric │ 21.46 │  20 │\n"
              "│ fl[ow]   │ -       │     - │   2 │\n"
              "└──────────┴─────────┴───────┴─────┘\n"
              "Actions\n"
              "┏━━━━━━━━━━┳━━━━━━━━┳━━━━━━┓\n"
              "┃ variable ┃ kind   ┃ mean ┃\n"
              "┡━━━━━━━━━━╇━━━━━━━━╇━━━━━━┩\n"
              "│ valve    │ binary │  0.5 │\n"
              "└──────────┴────────┴──────┘\n");
    // Consumes the second queued result; only the params this run sends matter here.
    EXPECT_EQ(data({"stats", "pump-line"}).status, 0);
    EXPECT_EQ(submitted("stats"), (std::vector<Json>{{{"metrics", {"mean", "p25"}}}, Json()}));
}

// Only changes are listed: flow and valve are staged but not recommended, so drop; [b]rpm is
// recommended but not staged, so add. temp is kept, and ts and noise are neither staged nor
// recommended. valve has no reasons, so 'failed checks' fills in, and 12.3456 rounds to 12.35.
TEST_F(DataOps, SuggestShowsTheChangesAndTheSetToKeep) {
    script("core_variables", R"({"row_count": 48210,
        "columns": {"temp": {"role": "sensor", "eligible": true, "quality_score": 91.25},
                    "flow": {"role": "sensor", "eligible": false, "quality_score": 12.3456, "reasons": ["mostly empty", "flat"]},
                    "valve": {"role": "action", "eligible": false},
                    "ts": {"role": "datetime", "eligible": true},
                    "[b]rpm": {"role": null, "eligible": true, "quality_score": 88.0},
                    "noise": {"eligible": false}},
        "current": {"sensor_variables": ["temp", "flow"], "action_variables": ["valve"]},
        "recommended": {"sensor_variables": ["temp", "[b]rpm"], "action_variables": []},
        "dropped": {"sensor_variables": ["flow"], "action_variables": ["valve"]}})");
    const RunResult r = data({"suggest", "pump-line"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The Suggested counts compare recommended with staged, 2 of 2 sensors and 0 of 1 action; Keep
    // counts temp, the one of the three staged variables left out of the table.
    EXPECT_EQ(r.out,
              "Rows: 48210\n"
              "Suggested changes\n"
              "┏━━━━━━━━━━┳━━━━━━━━┳━━━━━━━┳━━━━━━━━━┳━━━━━━━━━━━━━━━━━━━━┓\n"
              "┃ variable ┃ role   ┃ score ┃ verdict ┃ reasons            ┃\n"
              "┡━━━━━━━━━━╇━━━━━━━━╇━━━━━━━╇━━━━━━━━━╇━━━━━━━━━━━━━━━━━━━━┩\n"
              "│ flow     │ sensor │ 12.35 │ drop    │ mostly empty, flat │\n"
              "│ valve    │ action │     - │ drop    │ failed checks      │\n"
              "│ [b]rpm   │ -      │    88 │ add     │                    │\n"
              "└──────────┴────────┴───────┴─────────┴────────────────────┘\n"
              "Suggested: 2 of 2 sensor(s), 0 of 1 action(s).\n"
              "Keep: 1 of 3 staged variable(s) pass the checks and are not listed above.\n"
              "\n"
              "Suggested core variables:\n"
              "  sensors: temp, [b]rpm\n"
              "  actions: -\n"
              "  consider adding: [b]rpm\n"
              "To use them, stage the CSV again under a new name (`tarvo data stage <csv>\n"
              "--name <name>`) and pick these roles.\n");
    EXPECT_EQ(submitted("core_variables"), std::vector<Json>{Json()});
}

// Preview result shared by the prune tests; k_preview_report is how the command prints it.
const char* const k_preview = R"({"row_count": 500, "window": 20, "threshold": 3.5, "keep_pct": 75.0,
    "columns": {"temp": {"checked": 500, "outliers": 7, "pct": 1.4, "example_rows": [3, 41]},
                "valve": {"checked": 500, "outliers": 0, "pct": 0.0}},
    "skipped": {"ts": "not numeric"},
    "rows_with_outliers": 7, "episodes": 4, "episodes_dropped": 1, "rows_dropped": 120,
    "dropped_episodes": [{"episode": 2, "first_row": 240, "rows": 120, "outlier_rows": 5, "rate": 4.1667}]})";

// Numbers are shortened as in stats, 0.0 to 0 and 4.1667 to 4.167, and the role column comes from
// the seeded sidecar; a column with no example_rows shows '-'.
const char* const k_preview_report =
    "Rows: 500  ·  window=20  ·  threshold=3.5  ·  keep=75%  ·  cycle seams: 0\n"
    "Outliers\n"
    "┏━━━━━━━━━━┳━━━━━━━━┳━━━━━━━━━┳━━━━━━━━━━┳━━━━━┳━━━━━━━━━━━━━━━━━━━━━━━━┓\n"
    "┃ variable ┃ role   ┃ checked ┃ outliers ┃   % ┃ example rows (0-based) ┃\n"
    "┡━━━━━━━━━━╇━━━━━━━━╇━━━━━━━━━╇━━━━━━━━━━╇━━━━━╇━━━━━━━━━━━━━━━━━━━━━━━━┩\n"
    "│ temp     │ sensor │     500 │        7 │ 1.4 │ 3, 41                  │\n"
    "│ valve    │ action │     500 │        0 │   0 │ -                      │\n"
    "└──────────┴────────┴─────────┴──────────┴─────┴────────────────────────┘\n"
    "  skipped ts: not numeric\n"
    "7 of 500 rows contain at least one outlier.\n"
    "Keeping 75% of 4 episode(s) drops 1 with the highest outlier-row rate (120\n"
    "rows).\n"
    "Episodes to drop\n"
    "┏━━━━━━━━━┳━━━━━━━━━━━━━━━━━━━━━┳━━━━━━┳━━━━━━━━━━━━━━┳━━━━━━━┓\n"
    "┃ episode ┃ first row (0-based) ┃ rows ┃ outlier rows ┃     % ┃\n"
    "┡━━━━━━━━━╇━━━━━━━━━━━━━━━━━━━━━╇━━━━━━╇━━━━━━━━━━━━━━╇━━━━━━━┩\n"
    "│       2 │                 240 │  120 │            5 │ 4.167 │\n"
    "└─────────┴─────────────────────┴──────┴──────────────┴───────┘\n"
    "Next:\n"
    "  1) Apply — write pruned dataset\n"
    "  2) Adjust parameters and re-run\n"
    "  3) Cancel\n";

// The first submission carries the options as typed: window 0 and keep 150 unchecked, columns
// trimmed and deduplicated. Choosing adjust prompts with the preview's values as defaults, so
// empty answers keep window 20 and keep 75 rather than the typed 0 and 150, while inf and -1 are
// refused and asked again. Applying then meets a taken name, and the name typed at the prompt is
// trimmed before it is sent.
TEST_F(DataOps, PruneAdjustsThenAppliesUnderANameTheNodeAccepts) {
    script("prune_outliers", k_preview);
    script("prune_outliers", k_preview);
    script("prune_outliers", R"({"name_required": {"reason": "taken",
        "message": "A dataset named 'pump [v2]' already exists", "suggested_name": "pump-line-pruned"}})");
    script("prune_outliers", R"({"dataset": {"name": "pump clean", "episodes_dropped": 1, "rows_dropped": 120,
        "cycles": {"count": 3}}})");
    // The options reach the node as typed; only typed values are bounded.
    const RunResult r = data({"prune", "pump-line", "--window", "0", "--keep", "150", "--columns", "temp, valve ,temp"},
                             "2\n\ninf\n-1\n2.5\n\n1\n  pump clean  \n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(k_preview_report) +
                         "Choose 1-3 [1]: 2\n"
                         "Lower values are more aggressive, higher values more conservative.\n"
                         "window [20]: \n"
                         "threshold [3.5]: inf\nEnter a finite number.\n"
                         "threshold [3.5]: -1\nthreshold must be greater than 0.\n"
                         "threshold [3.5]: 2.5\n"
                         "keep % [75]: \n" +
                         k_preview_report +
                         "Choose 1-3 [1]: 1\n"
                         "A dataset named 'pump [v2]' already exists\n"
                         "Pruned dataset name [pump-line-pruned]:   pump clean  \n"
                         "Pruned 'pump-line' -> 'pump clean' (1 episode(s), 120 row(s) dropped; 3 episode(s) "
                         "left). Use it with `tarvo data stats 'pump clean'`, `tarvo sim train 'pump clean'`.\n");
    // The second submission holds the adjusted values; apply adds the apply flag, and the last
    // submission adds the trimmed name.
    const Json typed =
        Json::parse(R"({"window": 20, "keep_pct": 75.0, "columns": ["temp", "valve"], "threshold": 2.5})");
    Json apply = typed;
    apply["apply"] = true;
    Json named = apply;
    named["name"] = "pump clean";
    EXPECT_EQ(submitted("prune_outliers"),
              (std::vector<Json>{Json::parse(R"({"window": 0, "keep_pct": 150.0, "columns": ["temp", "valve"]})"),
                                 typed, apply, named}));
    expect_node_untouched();
}

// Whether Cancel is chosen or the input ends at the menu, the command exits 0 and only the preview
// was submitted. Prune sends an empty params object when no option is given, not a missing one.
TEST_F(DataOps, PruneCancelledOrLeftWritesNothing) {
    // Cancel chosen, or the menu left without a choice (here: the input ends).
    for (const std::string input : {"3\n", ""}) {
        script("prune_outliers", k_preview);
        const RunResult r = data({"prune", "pump-line"}, input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, testing::EndsWith("Cancelled; nothing written.\n"));
    }
    EXPECT_EQ(submitted("prune_outliers"), (std::vector<Json>{Json::object(), Json::object()}));
}

// With no outliers the menu loses Apply, so 2 now means Cancel; a --columns of only a comma sends
// an empty columns list.
TEST_F(DataOps, PruneWithNothingToDropOffersNoApply) {
    script("prune_outliers", R"({"row_count": 10, "window": 20, "threshold": 3.0, "keep_pct": 75.0,
        "rows_with_outliers": 0, "episodes_dropped": 0})");
    const RunResult r = data({"prune", "pump-line", "--columns", ","}, "2\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("No outliers found with these parameters.\nNext:\n"
                                 "  1) Adjust parameters and re-run\n  2) Cancel\nChoose 1-2 [1]: 2\n"));
    EXPECT_EQ(submitted("prune_outliers"), std::vector<Json>{Json::parse(R"({"columns": []})")});
}

// A name given with --name is not negotiated. When the node calls it taken, the command ends with
// status 1 and the node's message instead of prompting, and the apply carries only the flag and
// that name.
TEST_F(DataOps, PruneWithATakenNameGivenUpFrontEndsWithoutAsking) {
    script("prune_outliers", k_preview);
    script("prune_outliers", R"({"name_required": {"reason": "taken", "message": "'old' is taken",
        "suggested_name": "old-2"}})");
    const RunResult r = data({"prune", "pump-line", "--name", "old"}, "1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("'old' is taken"));
    EXPECT_THAT(r.out, testing::Not(HasSubstr("Pruned dataset name")));
    EXPECT_EQ(submitted("prune_outliers").back(), Json::parse(R"({"apply": true, "name": "old"})"));
}

// Non-finite numbers are rejected as a usage error with status 2 that names the option, and the
// platform journal shows no call at all.
TEST_F(DataOps, PruneRefusesANonFiniteNumberBeforeAnythingIsSent) {
    for (const auto& [option, value] : {std::pair{"--threshold", "inf"}, std::pair{"--keep", "nan"}}) {
        const RunResult r = data({"prune", "pump-line", option, value});
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(std::string("'") + option + "'"));
    }
    EXPECT_TRUE(platform.journal().empty());
}

// Rule 2 carries a bounds count and the split dataset is out of date, which the add report prints.
const char* const k_rules = R"j({"rules": [
    {"number": 1, "rule": "curr[\"ts\"] - prev[\"ts\"] > duration(\"1h\")"},
    {"number": 2, "rule": "curr[\"batch\"] != prev[\"batch\"]", "bounds": 14}],
    "split_dataset": {"name": "pump-[split]", "up_to_date": false}})j";

// The three runs add, list and remove rules; each sends only its action and its arguments, with
// remove numbers kept in the order given, 3 then 1.
TEST_F(DataOps, SplitAddsListsAndRemovesRules) {
    script("split_episodes", k_rules);
    RunResult r = data({"split", "pump-line", "--when", "curr[\"batch\"] != prev[\"batch\"]"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Added rule 2 to 'pump-line': marks 14 bound(s).\n"
              "  1. curr[\"ts\"] - prev[\"ts\"] > duration(\"1h\")\n"
              "  2. curr[\"batch\"] != prev[\"batch\"]\n"
              "'pump-[split]' is out of date. Run `tarvo data split pump-line` to update it.\n");

    Json listed = Json::parse(k_rules);
    // The listed answer drops bounds and marks the split dataset up to date, so the list prints no
    // bound count and says up to date.
    listed["rules"][1].erase("bounds");
    listed["split_dataset"]["up_to_date"] = true;
    platform.script_job("split_episodes", {.result = listed});
    // An empty --name next to --list is accepted and not sent, unlike --name x in the refusal test
    // below.
    r = data({"split", "pump-line", "--list", "--name", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Split rules on 'pump-line':\n"
              "  1. curr[\"ts\"] - prev[\"ts\"] > duration(\"1h\")\n"
              "  2. curr[\"batch\"] != prev[\"batch\"]\n"
              "Split dataset: 'pump-[split]' (up to date)\n");

    // An empty result has no rules, so the report falls back to the hint for adding one.
    script("split_episodes", "{}");
    r = data({"split", "pump-line", "--remove", "3", "--remove", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Removed rule 3, 1 from 'pump-line'.\n"
              "No split rules on 'pump-line'. Add one with: tarvo data split pump-line --when '<rule>'\n");

    EXPECT_EQ(submitted("split_episodes"),
              (std::vector<Json>{{{"action", "add"}, {"rules", {"curr[\"batch\"] != prev[\"batch\"]"}}},
                                 {{"action", "list"}},
                                 {{"action", "remove"}, {"numbers", {3, 1}}}}));
}

// A first apply with no name gets a missing-name answer, and its suggestion becomes the prompt
// default; the answer is trimmed and sent with a second apply. created true reads 'Split ...
// into', created false reads 'Updated', and a dataset with no cycles count reads 'episodes
// unknown'.
TEST_F(DataOps, SplitAppliesUnderANegotiatedName) {
    script("split_episodes", R"({"name_required": {"reason": "missing", "message": "Name the split dataset",
        "suggested_name": "pump-line-split"}})");
    script("split_episodes", R"({"status": "applied", "created": true, "seams_added": 14, "row_count": 48224,
        "dataset": {"cycles": {"count": 15}}, "split_dataset": {"name": "pump-split"}})");
    script("split_episodes", R"({"status": "applied", "created": false, "seams_added": 2, "row_count": 48212,
        "dataset": {}, "split_dataset": {"name": "pump-split"}})");
    RunResult r = data({"split", "pump-line"}, " pump-split \n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Split dataset name [pump-line-split]:  pump-split \n"
              "Split 'pump-line' into 'pump-split': 14 seam(s) added, 15 episode(s), 48224\nrow(s).\n");
    // The third queued answer is already applied, so this run asks nothing.
    r = data({"split", "pump-line"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Updated 'pump-split' from 'pump-line': 2 seam(s) added, episodes unknown\n"
              "(training can't load it with these roles), 48212 row(s).\n");
    EXPECT_EQ(submitted("split_episodes"),
              (std::vector<Json>{
                  {{"action", "apply"}}, {{"action", "apply"}, {"name", "pump-split"}}, {{"action", "apply"}}}));
}

// --list with a non-empty --name, --when with --remove, and a rule number of 0 are usage errors
// with status 2, refused before any call to the platform.
TEST_F(DataOps, SplitRefusesTwoActionsOrARuleNumberBelowOneBeforeAnythingIsSent) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"split", "pump-line", "--list", "--name", "x"},
          {"split", "pump-line", "--when", "a", "--remove", "1"},
          {"split", "pump-line", "--remove", "0"}}) {
        const RunResult r = data(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(r.out, "");
    }
    EXPECT_THAT(data({"split", "pump-line", "--list", "--name", "x"}).err,
                HasSubstr("Error: Use one of --when, --remove, --list or --name at a time.\n"));
    EXPECT_TRUE(platform.journal().empty());
}

// As with prune, a taken name given up front ends with status 1 and the node's message, with the
// bracketed text printed as is, after one apply that carries the name.
TEST_F(DataOps, SplitWithATakenNameGivenUpFrontEndsWithoutAsking) {
    script("split_episodes", R"({"name_required": {"reason": "taken", "message": "'[old]' is taken",
        "suggested_name": "old-2"}})");
    const RunResult r = data({"split", "pump-line", "--name", "[old]"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("'[old]' is taken"));
    EXPECT_EQ(submitted("split_episodes"), (std::vector<Json>{{{"action", "apply"}, {"name", "[old]"}}}));
}

}  // namespace
