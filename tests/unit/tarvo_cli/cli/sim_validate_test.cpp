// sim validate as its entry runs it: the option checks, the outcome lines and
// the report; the whole command against real simulators is in
// tests/e2e/sim_validate_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "exits/exits.hpp"
#include "fakes/served_sims.hpp"
#include "files/files.hpp"
#include "process/shown_line.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"

namespace {

namespace sim = tarvo_cli::cli::sim_commands;
using sim::Json;
using testing::HasSubstr;
using testing::Not;

// Builds one check's record with no result. An empty `issues` list is what makes a check count as
// passed; `blocking` = false turns any issue into a warning (a "!" line) rather than a failure (a
// "✗" line).
Json check(std::vector<std::string> issues, bool blocking = true) {
    return Json{{"issues", std::move(issues)}, {"is_blocking", blocking}, {"result", nullptr}};
}

// Builds the rollout's record. It is always blocking, so any issue given here turns its line's
// mark from ✓ to ✗.
Json rollout(Json stats, std::vector<std::string> issues = {}) {
    return Json{{"issues", std::move(issues)}, {"is_blocking", true}, {"result", std::move(stats)}};
}

// `episode_lengths` holds `ended` copies of 5: only its length is read, as the count of ended
// episodes. Passing doubles makes the line print them with ".0", as the first rollout case shows.
Json stats(double steps, double requested, double episodes, int ended, double duration) {
    return Json{{"steps", steps},
                {"steps_requested", requested},
                {"episodes", episodes},
                {"episode_lengths", Json(std::vector<int>(static_cast<std::size_t>(ended), 5))},
                {"duration_s", duration}};
}

// Only checks without issues count as passed, so a warning costs a pass ("1 of 2"). The fourth
// case has two blocking checks, yet the verdict counts 1: step's issue "Not called, `reset`
// failed" marks it as a consequence, so it is left out of the count and no check is named first.
// With two real causes, the first in order ("reset") is named.
TEST(SimValidateOutcome, TheVerdictCountsChecksAndNamesTheOneToFixFirst) {
    struct Case {
        const char* name;
        // nullopt is no verdict at all; the last case shows it ends in the failure line even with
        // 0 blocking checks.
        std::optional<bool> is_success;
        Json issues;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"valid, no warning", true, Json{{"init", check({})}, {"reset", check({})}},
         "✓ 2 of 2 checks passed\n✅  The sim is valid\n", ""},
        {"valid, one warning", true, Json{{"init", check({})}, {"space_mappings", check({"no names"}, false)}},
         "✓ 1 of 2 checks passed\n✅  The sim is valid (1 warning)\n", "! space_mappings\n    no names\n"},
        {"valid, two warnings", true, Json{{"a", check({"x"}, false)}, {"b", check({"y"}, false)}},
         "✓ 0 of 2 checks passed\n✅  The sim is valid (2 warnings)\n", "! a\n    x\n! b\n    y\n"},
        {"one cause, its consequences filtered out", false,
         Json{{"init", check({})},
              {"reset", check({"[bad] observation"})},
              {"step", check({"Not called, `reset` failed"})},
              {"space_mappings", check({"no names"}, false)},
              {"make", check({})},
              {"close", check({})}},
         "✓ 3 of 6 checks passed\n",
         "✗ reset\n    [bad] observation\n✗ step\n    Not called, `reset` failed\n! space_mappings\n    no names\n"
         "❌  Validation failed: 1 check with blocking issues\n"},
        {"two causes: the first is named", false,
         Json{{"init", check({})}, {"reset", check({"slow"})}, {"step", check({"wrong"})}}, "✓ 1 of 3 checks passed\n",
         "✗ reset\n    slow\n✗ step\n    wrong\n"
         "❌  Validation failed: 2 checks with blocking issues, start with 'reset' (the checks after it may fail "
         "because of it)\n"},
        {"no verdict and only warnings", std::nullopt, Json{{"init", check({"odd"}, false)}},
         "✓ 0 of 1 checks passed\n", "! init\n    odd\n❌  Validation failed: 0 check with blocking issues\n"},
    };
    for (const Case& c : cases) {
        // Wide: the verdict wraps at the console's width like any line.
        const tarvo_test::CapturedStandardStreams streams({}, {.is_terminal = false, .color = false, .width = 200});
        sim::_print_results(c.is_success, c.issues);
        EXPECT_EQ(streams.out(), c.out) << c.name;
        EXPECT_EQ(streams.err(), c.err) << c.name;
    }
}

// A check record missing either `issues` or `is_blocking` throws rather than being read as passed
// or failed.
TEST(SimValidateOutcome, ACheckWithoutItsKeysIsAnError) {
    const tarvo_test::CapturedStandardStreams streams;
    EXPECT_THROW(sim::_print_results(true, Json{{"init", Json{{"is_blocking", true}}}}), std::exception);
    EXPECT_THROW(sim::_print_results(true, Json{{"init", Json{{"issues", {"x"}}}}}), std::exception);
}

// The rate is steps / duration_s: 1000 / 0.4 = 2500, 10 / 4 = 2.5 → 2, 5 / 2 = 2.5 → 2. A duration
// of 0 prints 0 steps/s rather than dividing by zero. The count after "of" follows the JSON type
// (1000.0 for a double, 10 for an integer), "episode" is singular at 1, and an empty object or a
// null record prints nothing.
TEST(SimValidateOutcome, TheRolloutLineSaysHowFarTheSimRan) {
    struct Case {
        Json rollout;
        std::string line;
    };
    const Case cases[] = {
        {rollout(stats(1000, 1000, 1, 0, 0.4)), "✓ Ran 1000.0 of 1000.0 steps, 1.0 episode (0 ended), 2500 steps/s\n"},
        {rollout(Json{
             {"steps", 10}, {"steps_requested", 10}, {"episodes", 3}, {"episode_lengths", {4, 4}}, {"duration_s", 4}}),
         "✓ Ran 10 of 10 steps, 3 episodes (2 ended), 2 steps/s\n"},
        {rollout(Json{{"steps", 5},
                      {"steps_requested", 5},
                      {"episodes", 0},
                      {"episode_lengths", Json::array()},
                      {"duration_s", 2}}),
         "✓ Ran 5 of 5 steps, 0 episodes (0 ended), 2 steps/s\n"},
        {rollout(Json{{"steps", 0},
                      {"steps_requested", 9},
                      {"episodes", 1},
                      {"episode_lengths", Json::array()},
                      {"duration_s", 0}},
                 {"stopped"}),
         "✗ Ran 0 of 9 steps, 1 episode (0 ended), 0 steps/s\n"},
        {rollout(Json::object()), ""},
        {Json(), ""},
    };
    for (const Case& c : cases) {
        const tarvo_test::CapturedStandardStreams streams;
        sim::_print_rollout(c.rollout);
        EXPECT_EQ(streams.out(), c.line) << c.rollout.dump();
    }
    // 2.5 steps/s rounds to the even 2.
    const tarvo_test::CapturedStandardStreams streams;
    // Same record as the third case but with one episode: 5 / 2 s = 2.5, which rounds half to
    // even.
    sim::_print_rollout(rollout(Json{
        {"steps", 5}, {"steps_requested", 5}, {"episodes", 1}, {"episode_lengths", Json::array()}, {"duration_s", 2}}));
    EXPECT_THAT(streams.out(), HasSubstr(", 2 steps/s"));
}

// The report keeps a warning's line whole; the screen shows a long one as its end.
TEST(SimValidateOutcome, LogWarningsAreKeptWholeAndPrintedWithALongLineAsItsEnd) {
    // The tail " Traceback: the end" is 19 characters, so `shown_end` is exactly the last
    // `k_line_shown` characters of `long_line`; the screen line is that tail after a "[start of
    // line dropped]" mark.
    const std::string long_line = std::string(2 * process::k_line_shown, 'x') + " Traceback: the end";
    const std::string shown_end = std::string(process::k_line_shown - 19, 'x') + " Traceback: the end";
    struct Case {
        std::string log;
        std::string kept;
        std::string printed;
    };
    const Case cases[] = {
        {"serving\nWARNING: [deprecated] option\n", "sim: WARNING: [deprecated] option",
         "⚠️  sim: WARNING: [deprecated] option\n"},
        {"serving\n" + long_line + "\n", "sim: " + long_line,
         "⚠️  sim: [start of line dropped] " + shown_end + "\n"},
    };
    for (const Case& c : cases) {
        const tarvo_test::CapturedStandardStreams streams;
        // A fresh report each time, so `log_warnings` holds only what this case's log adds.
        tarvo_cli::flows::sim_validation::SimValidationReport report("/p", "Local process (--no-docker)",
                                                                     Json::object());
        report.add_log("sim", c.log);
        // Reads the "sim" log stored just above: the "serving" line is dropped, and the kept line
        // is prefixed "sim: " both in the report and on stderr.
        sim::_add_log_warnings(report, "/p");
        EXPECT_EQ(report.log_warnings, std::vector<std::string>{c.kept});
        // Not EXPECT_EQ on the text: a failure would print the long line twice.
        EXPECT_TRUE(streams.err() == c.printed) << streams.err().size() << " bytes printed, not " << c.printed.size();
    }
}

// ---- the entry's checks, before any report exists

class SimValidateEntry : public testing::Test {
protected:
    // HOME is pointed at this temp folder, so reports written under ~/.tarvo/logs, and "~" in a
    // --log-file, resolve inside it. `home` is declared before `env` because env's initializer
    // reads `home.path()`.
    tarvo_test::TempDir home;
    tarvo_test::ScopedEnv env{{"HOME", home.path().string()}};
    tarvo_test::CapturedStandardStreams streams;

    std::vector<std::filesystem::path> reports() const {
        std::vector<std::filesystem::path> found;
        // With an error code, a logs folder that was never created gives an empty list instead of
        // throwing.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(home.path() / ".tarvo" / "logs", ec))
            found.push_back(entry.path());
        return found;
    }
};

// The cases pin the order of the checks: `path` or `path_option` together with `address` is the
// same error as neither; an address must end in a numeric port; the address check runs before
// --env-init is parsed (the "{" case with a bad address gets the address message); "~/folder"
// expands to the folder made above. Every error leaves `param` unset and no report behind.
TEST_F(SimValidateEntry, BadOptionsAreUsageErrorsAndWriteNoReport) {
    std::filesystem::create_directories(home.path() / "folder");
    struct Case {
        sim::ValidateArgs args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "Pass either the path to the sim or the --address of a running sim"},
        {{.path = "p", .address = "localhost:1"}, "Pass either the path to the sim or the --address of a running sim"},
        {{.path_option = "p", .address = "localhost:1"},
         "Pass either the path to the sim or the --address of a running sim"},
        {{.address = "localhost"}, "--address must include the port, e.g., localhost:1337"},
        {{.address = "localhost:"}, "--address must include the port, e.g., localhost:1337"},
        {{.address = "localhost:13a7"}, "--address must include the port, e.g., localhost:1337"},
        {{.address = "localhost", .env_init = "{"}, "--address must include the port, e.g., localhost:1337"},
        {{.path = "p", .log_file = "~/folder"}, "--log-file '~/folder' is a folder, pass a file path"},
        {{.path = "p", .env_init = "{"}, "--env-init is not valid JSON ("},
        {{.path = "p", .env_init = "[1]"}, "--env-init must be a JSON object"},
        {{.path = "p", .env_init = "null"}, "--env-init must be a JSON object"},
        {{.path = "p", .env_init = "\"a\""}, "--env-init must be a JSON object"},
    };
    for (const Case& c : cases) {
        try {
            sim::validate(c.args);
            // Reached only when `validate` returned normally, which counts as a failure for this
            // case.
            ADD_FAILURE() << c.message;
        } catch (const exits::UsageError& e) {
            EXPECT_THAT(e.message, testing::StartsWith(c.message));
            EXPECT_EQ(e.param, std::nullopt);
        }
    }
    EXPECT_THAT(reports(), testing::IsEmpty());
}

// An empty temp folder has no pyproject.toml, which blocks, and no README, which only warns. The
// run exits with code 1 before any check. The report still goes to the given path, whose "out"
// folder did not exist beforehand.
TEST_F(SimValidateEntry, FileIssuesStopTheRunAndTheReportSaysSo) {
    const tarvo_test::TempDir project;
    const std::filesystem::path report_file = home.path() / "out" / "report.md";
    try {
        sim::validate({.path = project.path().string(), .is_docker = false, .log_file = report_file.string()});
        ADD_FAILURE() << "a folder without a project is valid";
    } catch (const exits::Exit& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_THAT(streams.err(), HasSubstr("❌  No pyproject.toml in '"));
    EXPECT_THAT(streams.err(), HasSubstr("⚠️  No README"));
    EXPECT_THAT(streams.err(),
                HasSubstr("❌  Validation failed, fix the issues above first to validate the sim itself\n"));
    EXPECT_THAT(streams.err(), HasSubstr("📄 Full report: " + report_file.string() + "\n"));
    // This line is absent because the file issues end the run before the sim's own checks start.
    EXPECT_THAT(streams.out(), Not(HasSubstr("Checked the sim files")));
    const std::string page = files::read_file(report_file);
    EXPECT_THAT(page, HasSubstr("| Result | ❌ Invalid |"));
    EXPECT_THAT(page, HasSubstr("| Checks | Not run, the sim files have blocking issues |"));
}

TEST_F(SimValidateEntry, AReportThatCannotBeWrittenIsAWarningOnly) {
    const tarvo_test::ServedReferenceSim served;
    // A plain file stands where a folder would be needed, so the report path beneath it cannot be
    // created.
    const std::filesystem::path blocker = home.path() / "file";
    files::write_atomically(blocker, "not a folder");
    // Must return normally: the served reference sim passes, and the failed write only adds a
    // warning.
    sim::validate({.address = served.address(), .log_file = (blocker / "report.md").string()});
    EXPECT_THAT(streams.err(), HasSubstr("⚠️  Could not write the report ("));
    EXPECT_THAT(streams.out(), HasSubstr("✅  The sim is valid"));
}

}  // namespace
