/*
 * Checks the validator's helpers and its direct flows without an engine: which log lines are
 * collected as warnings and how, how check issues are summarized, what validate_at reports while
 * it checks a served reference sim, and that in-process validation refuses a project whose
 * manifest names no serve command.
 */
#include "tarvo_cli/flows/sim_validator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/served_sims.hpp"
#include "support/term_capture.hpp"

namespace {

namespace sim = tarvo_cli::flows::sim;
using sim::Json;
using Logs = nlohmann::ordered_map<std::string, std::string>;

// Logs is an ordered map, so warnings come in log order, each prefixed by its log's name; the
// repeated ERROR line appears once, "/work/pump/" is dropped from its path, and plain step lines
// are left out.
TEST(FindLogWarnings, LinesWorthALookOnceEachWithoutTheProjectFolder) {
    const Logs logs = {
        {"build", "Step 1/3\nDeprecationWarning: old API\n  Step 2/3  \n"},
        {"sim",
         "serving\nERROR: could not open /work/pump/data.csv\nERROR: could not open /work/pump/data.csv\n"
         "Traceback (most recent call last):\n"},
    };
    EXPECT_EQ(sim::find_log_warnings(logs, "/work/pump"),
              (std::vector<std::string>{"build: DeprecationWarning: old API", "sim: ERROR: could not open data.csv",
                                        "sim: Traceback (most recent call last):"}));
    // A log with no such lines gives an empty list.
    EXPECT_EQ(sim::find_log_warnings(Logs{{"sim", "all good\n"}}, "/work/pump"), std::vector<std::string>{});
}

TEST(FindLogWarnings, ManyAreCountedAfterTheFirstTwenty) {
    std::string log;
    // 25 distinct lines, "warning 0" to "warning 24".
    for (int i = 0; i < 25; ++i) log += "warning " + std::to_string(i) + "\n";
    const auto found = sim::find_log_warnings(Logs{{"sim", log}}, "");
    // The first 20 are kept and one line counts the rest: 25 − 20 = 5.
    ASSERT_EQ(found.size(), 21u);
    EXPECT_EQ(found[19], "sim: warning 19");
    EXPECT_EQ(found[20], "5 more such lines; the logs are in the report");
}

TEST(SummarizeIssues, ChecksWithIssuesInOrderTheirItemsIndented) {
    const Json issues = Json::parse(R"({
        "init": {"issues": [], "is_blocking": true},
        "reset": {"issues": ["two\nlines", {"at": 3}], "is_blocking": true},
        "space_mappings": {"issues": ["no names"], "is_blocking": false}
    })");
    // A check with no issues is left out; a blocking one is marked ✗ and a non-blocking one !,
    // each string issue is split into lines and every item is indented four spaces, and non-string
    // items are dumped as compact JSON.
    EXPECT_EQ(sim::summarize_issues(issues),
              "✗ reset\n    two\n    lines\n    {\"at\":3}\n! space_mappings\n    no names");
    // When no check has issues the summary is empty.
    EXPECT_EQ(sim::summarize_issues(Json::parse(R"({"init": {"issues": [], "is_blocking": true}})")), "");
}

TEST(ValidateAt, TellsTheSpinnerWhatItChecksAndGivesTheVerdict) {
    const tarvo_test::ServedReferenceSim served;
    std::vector<std::string> told;
    const sim::Verdict verdict =
        sim::validate_at(served.address(), {.steps = 3}, [&](const std::string& text) { told.push_back(text); });
    EXPECT_EQ(verdict.first, true);
    // The rollout reports the 3 steps that were asked for.
    EXPECT_EQ(verdict.second["rollout"]["result"]["steps"], 3);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), "Validating the sim at '" + served.address() + "': init...");
}

TEST(ValidateInProcess, AProjectWithoutAServeCommandIsAValidationError) {
    // The manifest names the project but gives no serve command.
    const tarvo_test::SimProjectDir project("[project]\nname = \"x\"\n");
    const tarvo_test::CapturedStandardStreams streams;
    tarvo_cli::flows::sim_validation::SimValidationReport report(project.path().string(), "m", Json::object());
    EXPECT_THROW(sim::validate_in_process(project.path().string(), {}, report), sim::SimValidationError);
}

}  // namespace
