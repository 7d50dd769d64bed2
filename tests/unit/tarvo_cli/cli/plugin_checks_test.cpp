/*
 * Runs validate_plugin on projects written into temporary folders and compares stdout, stderr, the
 * exit status and the AgentValidationReport it fills. The mock-sim supplier decides whether a
 * runtime run happens. No run happens with an empty supplier, with one that yields no MockSim, or
 * with a plug-in type the runtime check does not run. A MockSim whose run throws PluginRunError
 * ends the command with status 1 and records the error as an issue. check catches the exits::Exit
 * the command ends with and keeps its code.
 */
#include "tarvo_cli/cli/plugins/checks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "exits/exits.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/flows/agent_validation.hpp"

namespace {

namespace validate_util = tarvo_core::projects::validate_util;
using tarvo_cli::flows::agent_validation::AgentValidationReport;
using testing::ElementsAre;

// The plug-in types every check here accepts, in the order the refusal message lists them.
const std::vector<std::string> k_agent_types{"agent-teacher", "agent-controller", "agent-coach"};

// A project that passes the static checks, of `type`.
std::filesystem::path project_of(const tarvo_test::TempDir& dir, const std::string& type) {
    // The written pyproject.toml has a [project] name plus a [tool.tarvo] type and serve command,
    // which is enough to pass the static checks.
    std::ofstream(dir.path() / "pyproject.toml")
        << "[project]\nname = \"p\"\n[tool.tarvo]\ntype = \"" << type << "\"\nserve = [\"python3\", \"serve.py\"]\n";
    return dir.path();
}

// With no steps the supplier yields nullopt, so nothing runs. With steps it yields a MockSim whose
// run throws PluginRunError carrying failure whenever failure is not empty.
validate_util::MockSimSupplier supplying(std::optional<int> steps, std::string failure = {}) {
    return [steps, failure]() -> std::optional<validate_util::MockSim> {
        if (!steps) return std::nullopt;
        return validate_util::MockSim{.run =
                                          [failure](const std::filesystem::path&, int) {
                                              if (!failure.empty()) throw validate_util::PluginRunError(failure);
                                          },
                                      .steps = *steps};
    };
}

struct Checked {
    int status = 0;
    std::string out, err;
};

// status stays 0 when validate_plugin returns normally; an exits::Exit is caught and its code
// kept. Both streams are read after the call, so they hold all it printed.
Checked check(const std::string& path, const validate_util::MockSimSupplier& supplier, AgentValidationReport* report) {
    const tarvo_test::CapturedStandardStreams streams;
    Checked result;
    try {
        tarvo_cli::cli::plugin_checks::validate_plugin(path, k_agent_types, supplier, report);
    } catch (const exits::Exit& exit) {
        result.status = exit.code;
    }
    result.out = streams.out();
    result.err = streams.err();
    return result;
}

// An agent-coach with a supplier gets the skip warning and report.skipped set. A supplier yielding
// nothing runs nothing and says nothing of it. A failed run prints its text verbatim on stderr
// only, markup and line break included, after the red cross.
TEST(PluginChecks, WhatTheUserSeesAndTheReportGets) {
    const std::string skip = "⚠️  Skipped --runtime, it runs agent-controller and agent-teacher only\n";
    struct Case {
        std::string name;
        std::string type;
        bool with_supplier;
        std::optional<int> steps;
        std::string failure;
        int status;
        std::string out, err;
        bool is_run;
        std::optional<std::string> skipped;
    };
    const Case cases[] = {
        {"no supplier", "agent-controller", false, std::nullopt, "", 0, "✅  No issues found\n", "", false,
         std::nullopt},
        {"never called", "agent-coach", true, 50, "", 0, skip + "✅  No issues found\n", "", false,
         "it runs agent-controller and agent-teacher only"},
        {"supplier skips", "agent-controller", true, std::nullopt, "", 0, "✅  No issues found\n", "", false,
         std::nullopt},
        {"ran", "agent-teacher", true, 50, "", 0, "✅  No issues found in 50 steps against the mock sim\n", "", true,
         std::nullopt},
        {"run failed", "agent-teacher", true, 5, "[bold]Act failed\n  at line 2", 1, "",
         "❌  [bold]Act failed\n  at line 2\n", true, std::nullopt},
    };
    for (const Case& c : cases) {
        const tarvo_test::TempDir dir;
        const std::string path = project_of(dir, c.type).string();
        AgentValidationReport report(path, 50);
        const Checked r =
            check(path, c.with_supplier ? supplying(c.steps, c.failure) : validate_util::MockSimSupplier(), &report);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // is_success follows the exit status, and only a failed run leaves an issue.
        EXPECT_EQ(report.is_success, c.status == 0) << c.name;
        EXPECT_EQ(report.is_run, c.is_run) << c.name;
        EXPECT_EQ(report.skipped, c.skipped) << c.name;
        if (c.failure.empty())
            EXPECT_TRUE(report.issues.empty()) << c.name;
        else
            EXPECT_THAT(report.issues, ElementsAre(c.failure)) << c.name;
    }
}

// Three separate faults each give their own red line, in this order: a missing project name, an
// unknown type and a file that does not compile. The command then ends with status 1.
TEST(PluginChecks, EveryIssueIsARedLineAndTheCommandEndsWithOne) {
    const tarvo_test::TempDir dir;
    std::ofstream(dir.path() / "pyproject.toml") << "[tool.tarvo]\ntype = \"perceptor\"\n";
    std::ofstream(dir.path() / "bad.py") << "def (:\n";
    const Checked r = check(dir.path().string(), {}, nullptr);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> starts;
    // Collects each line from a red cross up to its newline, leaving out the rest of the error
    // text.
    for (std::size_t at = r.err.find("❌  "); at != std::string::npos; at = r.err.find("❌  ", at + 1))
        starts.push_back(r.err.substr(at, r.err.find('\n', at) - at));
    EXPECT_THAT(starts, ElementsAre("❌  pyproject.toml names no project ([project] name)",
                                    "❌  The plug-in type 'perceptor' is not one of: agent-teacher, "
                                    "agent-controller, agent-coach",
                                    "❌  bad.py does not compile"));
}

// An Exit thrown by the supplier propagates as is. The report's is_success stays unset, nothing
// ran and nothing was printed.
TEST(PluginChecks, ASupplierThatFailsEndsTheRunUntouched) {
    const tarvo_test::TempDir dir;
    const std::string path = project_of(dir, "agent-controller").string();
    AgentValidationReport report(path, 50);
    const tarvo_test::CapturedStandardStreams streams;
    EXPECT_THROW(
        tarvo_cli::cli::plugin_checks::validate_plugin(
            path, k_agent_types, []() -> std::optional<validate_util::MockSim> { throw exits::Exit{1}; }, &report),
        exits::Exit);
    EXPECT_EQ(report.is_success, std::nullopt);
    EXPECT_FALSE(report.is_run);
    EXPECT_EQ(streams.out(), "");
    EXPECT_EQ(streams.err(), "");
}

}  // namespace
