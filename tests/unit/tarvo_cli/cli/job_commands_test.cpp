/*
 * Checks the job command group from both ends. The declare_* functions are fed argument lists
 * through run_commands, and they must hand the parsed values, as typed, to the entry they were
 * given. The entry functions are also called directly, to see how they refuse input. Missing or
 * doubled options come back as exits::Failure records, while bad files and wrapper contents throw
 * standard exceptions carrying the text a user reads. ScriptedJob answers status polls from a
 * script and FakeClock advances on each sleep, so polling and log tailing run with no service and
 * no real waiting.
 */
#include "tarvo_cli/cli/job/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>

#include "exits/exits.hpp"
#include "support/command_runner.hpp"
#include "support/exit_status.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/cli/job/internal.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"
#include "tarvo_cli/cli/orchestration/commands.hpp"

namespace {

namespace job = tarvo_cli::cli::job_commands;
namespace orchestration = tarvo_cli::cli::orchestration_commands;
using job::Json;
using testing::HasSubstr;
using Declare = tarvo_test::DeclareCommands;
using OptionalText = job::OptionalText;

// Each submit records a pair of (--orchestration, --orchestration-json). An option left out
// arrives as nullopt, but one given as an empty string arrives as "", so the entry can tell absent
// from empty.
TEST(JobTable, SubmitAndStopHandOverTheirValuesAsTyped) {
    std::vector<std::tuple<OptionalText, OptionalText>> submitted;
    std::vector<std::tuple<std::string>> stopped;
    const Declare group = [&](CLI::App& g) {
        job::declare_submit(g, tarvo_cli::cli::recording_entry(submitted));
        job::declare_stop(g, tarvo_cli::cli::recording_entry(stopped));
    };
    EXPECT_EQ(tarvo_test::run_commands("job", group, {"submit"}).status, 0);
    EXPECT_EQ(tarvo_test::run_commands("job", group, {"submit", "--orchestration-json", ""}).status, 0);
    EXPECT_EQ(
        tarvo_test::run_commands("job", group, {"submit", "--orchestration", "o.json", "--orchestration-json", "w"})
            .status,
        0);
    EXPECT_EQ(submitted, (std::vector<std::tuple<OptionalText, OptionalText>>{
                             {std::nullopt, std::nullopt}, {std::nullopt, ""}, {"o.json", "w"}}));
    EXPECT_EQ(tarvo_test::run_commands("job", group, {"stop", "job 1"}).status, 0);
    EXPECT_EQ(stopped, std::vector<std::tuple<std::string>>{{"job 1"}});
    // stop takes its job id as a positional value, spaces and all; without it, run_commands
    // reports status 2.
    EXPECT_EQ(tarvo_test::run_commands("job", group, {"stop"}).status, 2);
}

// The defaults are job_id nullopt, json_path "." and resume false. An empty --job-id is kept as ""
// rather than nullopt.
TEST(JobTable, StartHandsOverItsIdsPathAndResume) {
    std::vector<job::StartArgs> calls;
    const Declare group = [&](CLI::App& g) {
        job::declare_start(g, [&](const job::StartArgs& a) { calls.push_back(a); });
    };
    EXPECT_EQ(tarvo_test::run_commands("job", group, {"start"}).status, 0);
    EXPECT_EQ(tarvo_test::run_commands("job", group,
                                       {"start", "--job-id", "", "--k8s-id", "k", "--json-path", "c.json", "--resume"})
                  .status,
              0);
    // --no-resume after --resume wins: whichever of the pair is typed last sets the flag, so this
    // call ends with resume false.
    EXPECT_EQ(tarvo_test::run_commands("job", group, {"start", "--resume", "--no-resume"}).status, 0);
    // One call is recorded per run, in run order, so calls[i] belongs to the i-th run above.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].job_id, std::nullopt);
    EXPECT_EQ(calls[0].json_path, ".");
    EXPECT_FALSE(calls[0].resume);
    EXPECT_EQ(calls[1].job_id, "");
    EXPECT_EQ(calls[1].k8s_id, "k");
    EXPECT_EQ(calls[1].json_path, "c.json");
    EXPECT_TRUE(calls[1].resume);
    EXPECT_FALSE(calls[2].resume);
}

// group is the full table that cli() builds, so these are the descriptions users see in help.
TEST(JobTable, ShowsItsHelpTexts) {
    const auto group = job::cli();
    EXPECT_EQ(group->get_subcommand("list")->get_description(), "List the jobs on the connected local compute node");
    EXPECT_EQ(group->get_subcommand("stop")->get_description(), "Stop the provided training job");
}

// What the user left out or gave twice is said as an error record, once, by the root application.
TEST(JobEntries, MissingOrDoubledArgumentsEndThroughAFailure) {
    // body calls an entry directly; message is the exact text its Failure must carry.
    struct Case {
        std::function<void()> body;
        std::string message;
    };
    // Either id alone is refused, and submit needs exactly one orchestration. An empty
    // --orchestration-json still counts as given, so "a.json" with "" is a double. train's --cfg
    // is refused without --platform.
    const Case cases[] = {
        {[] { job::start({.job_id = "j"}); }, "Error: --job-id and --k8s-id are required"},
        {[] { job::start({.k8s_id = "k"}); }, "Error: --job-id and --k8s-id are required"},
        {[] { job::submit(std::nullopt, std::nullopt); },
         "Error: A orchestration must be provided (either as json or as a python file)"},
        {[] { job::submit("a.json", ""); }, "Error: Only one orchestration can be submitted at one time."},
        {[] { orchestration::train({.cfg = "c.json"}); }, "Error: --cfg can only be used together with --platform"},
    };
    // failure_of returns the Failure the body ended with, and EXPECT_NO_THROW turns any other
    // exception into a test failure. The message is streamed on every check so that a broken case
    // names itself.
    for (const Case& c : cases) {
        std::optional<exits::Failure> failure;
        EXPECT_NO_THROW(failure = tarvo_test::failure_of(c.body)) << c.message;
        ASSERT_TRUE(failure) << c.message;
        EXPECT_EQ(failure->message, c.message);
        EXPECT_EQ(failure->channel, exits::Channel::log) << c.message;
        EXPECT_TRUE(failure->notes.empty()) << c.message;
    }
}

// Which option "." was given to decides the exception: as JSON it is a runtime_error naming the
// folder, as an orchestration path an invalid_argument.
TEST(JobSubmit, TakesExactlyOneOrchestration) {
    // "." is a folder, said as much.
    EXPECT_THAT([] { job::submit(std::nullopt, "."); },
                testing::ThrowsMessage<std::runtime_error>(HasSubstr(". is a folder; --orchestration-json takes")));
    EXPECT_THAT([] { job::submit(".", std::nullopt); }, testing::Throws<std::invalid_argument>());
}

// Every content below gets the one same message, compared whole. That runs from a bare
// orchestration to a wrapper whose "orchestration" is null or an array.
TEST(JobSubmit, AFileThatIsNoWrapperIsSaidToBeNone) {
    const tarvo_test::TempDir dir;
    const std::string path = (dir.path() / "orchestration.json").string();
    const std::string said = path +
                             " is not an orchestration wrapper: --orchestration-json takes a JSON object with the "
                             "orchestration to train under \"orchestration\" and the trainer's settings under "
                             "\"trainer\"; give a bare orchestration file to --orchestration";
    for (const char* content : {
             R"({"name": "reach", "simulator": {"project": "../my-sim"}})",  // a bare orchestration
             "null",
             "[1]",
             "{}",
             R"({"orchestration": null, "trainer": {"training_cycles": 3}})",
             R"({"orchestration": [1]})",
         }) {
        // The temporary stream truncates the file and is flushed and closed at the end of this
        // statement, so submit reads only this case's content.
        std::ofstream(path) << content;
        EXPECT_THAT([&] { job::submit(std::nullopt, path); }, testing::ThrowsMessage<std::invalid_argument>(said))
            << content;
    }
}

// _training_cycles falls back to 100 when "trainer" or "training_cycles" is missing, or when the
// count is null, 0, false or "". It takes 7.0 as 7. It refuses a "trainer" that is not an object,
// null included, and a count that is negative, fractional, a string or true.
TEST(JobSubmit, CountsCyclesAsTheWrapperAsks) {
    const struct {
        const char* wrapper;
        long long cycles;
    } taken[] = {
        {"{}", 100},
        {R"({"trainer": {}})", 100},
        {R"({"trainer": {"training_cycles": null}})", 100},
        {R"({"trainer": {"training_cycles": 0}})", 100},
        {R"({"trainer": {"training_cycles": false}})", 100},
        {R"({"trainer": {"training_cycles": ""}})", 100},
        {R"({"trainer": {"training_cycles": 5}})", 5},
        {R"({"trainer": {"training_cycles": 7.0}})", 7},
    };
    for (const auto& c : taken) EXPECT_EQ(job::_training_cycles(Json::parse(c.wrapper)), c.cycles) << c.wrapper;

    const struct {
        const char* wrapper;
        const char* message;
    } refused[] = {
        {R"({"trainer": [1]})", "The wrapper's \"trainer\" must be a JSON object, not [1]"},
        {R"({"trainer": null})", "The wrapper's \"trainer\" must be a JSON object, not null"},
        {R"({"trainer": {"training_cycles": -2}})", "\"training_cycles\" must be a whole number of at least 1, not -2"},
        {R"({"trainer": {"training_cycles": 2.5}})", "not 2.5"},
        {R"({"trainer": {"training_cycles": "5"}})", "not \"5\""},
        {R"({"trainer": {"training_cycles": true}})", "not true"},
    };
    // Only part of each message is matched; the value after "not" shows how the offending JSON is
    // quoted back, strings with their quotes.
    for (const auto& c : refused)
        EXPECT_THAT([&] { job::_training_cycles(Json::parse(c.wrapper)); },
                    testing::ThrowsMessage<std::invalid_argument>(HasSubstr(c.message)))
            << c.wrapper;
}

// _train_then_close runs the close once even when training throws. The training's error is what
// propagates, and the close's own error is only printed to stderr after "Could not close the
// trainer:".
TEST(JobSubmit, ClosesHoweverTrainingEndsAndKeepsTheTrainingsError) {
    const tarvo_test::CapturedStandardStreams streams;
    int closes = 0;
    EXPECT_THAT(
        [&] {
            job::_train_then_close([] { throw std::runtime_error("the simulator went away"); },
                                   [&] {
                                       ++closes;
                                       throw std::runtime_error("could not stop it");
                                   });
        },
        testing::ThrowsMessage<std::runtime_error>("the simulator went away"));
    EXPECT_EQ(closes, 1);
    EXPECT_THAT(streams.err(), HasSubstr("Could not close the trainer: could not stop it"));

    // After a training that went well, the close's own error is the outcome.
    EXPECT_THAT([&] { job::_train_then_close([] {}, [] { throw std::runtime_error("stuck"); }); },
                testing::ThrowsMessage<std::runtime_error>("stuck"));
    // A close that succeeds after a good training ends quietly, and it brings the count to 2.
    job::_train_then_close([] {}, [&] { ++closes; });
    EXPECT_EQ(closes, 2);
}

// A job whose status is read from a list, the last one repeating; its log a list of chunks.
class ScriptedJob : public job::JobClient {
public:
    // statuses must hold at least one entry, since get_job_status reads its front; chunks default
    // to none.
    ScriptedJob(std::vector<std::string> statuses, std::vector<std::string> chunks = {})
        : m_statuses(std::move(statuses)), m_chunks(std::move(chunks)) {}
    // Checks the id each poll asks about and counts the poll. It drops the front status only while
    // more than one remains, so the last keeps answering: {"RUNNING", "DONE"} answers RUNNING,
    // then DONE, DONE and so on.
    std::string get_job_status(const std::string& job_id) override {
        EXPECT_EQ(job_id, "job-1");
        ++polls;
        const std::string status = m_statuses.front();
        if (m_statuses.size() > 1) m_statuses.erase(m_statuses.begin());
        return status;
    }
    // Hands each chunk to take whole and in order, leaving the splitting into lines to tail_logs.
    void tail_job_logs(const std::string&, const std::function<void(const std::string&)>& take) override {
        for (const std::string& chunk : m_chunks) take(chunk);
    }
    // Counts how many times the status was read, so tests can check the number of polls.
    int polls = 0;

private:
    std::vector<std::string> m_statuses;
    std::vector<std::string> m_chunks;
};

// A clock whose sleeps move it on without waiting.
struct FakeClock {
    double now = 6000.5;  // half a second into a whole minute
    int sleeps = 0;
    // The lambdas capture this, so the FakeClock must outlive the WaitClock it returns.
    job::WaitClock clock() {
        return {.now_seconds = [this] { return now; },
                .sleep =
                    [this](std::chrono::seconds pause) {
                        ++sleeps;
                        // A sleep returns at once and moves the clock on by the pause plus one
                        // millisecond, counting itself.
                        now += static_cast<double>(pause.count()) + 0.001;
                    },
                .local_time = [] { return std::string("2026-12-13 01:02:03"); }};
    }
};

// A job already DONE at the first poll returns true before any sleep. RUNNING, RUNNING, DONE takes
// three polls and two sleeps. A job stuck at RUNNING yields false once the timeout has passed,
// without throwing.
TEST(JobWait, ReturnsAtTheFirstWantedStatusOrSilentlyAtTheTimeOut) {
    const tarvo_test::CapturedStandardStreams streams;
    FakeClock done_clock;
    ScriptedJob done({"DONE"});
    EXPECT_TRUE(job::wait_until_status(done, "job-1", {"DONE", "FAILED"}, 1000, done_clock.clock()));
    EXPECT_EQ(done_clock.sleeps, 0);
    // Progress goes to stderr, each status stamped with the job id and the clock's local_time.
    EXPECT_THAT(streams.err(), HasSubstr("Waiting for job job-1 to finish"));
    EXPECT_THAT(streams.err(), HasSubstr("[job-1][2026-12-13 01:02:03] DONE"));  // on a whole minute

    FakeClock slow_clock;
    ScriptedJob slow({"RUNNING", "RUNNING", "DONE"});
    EXPECT_TRUE(job::wait_until_status(slow, "job-1", {"DONE"}, 1000, slow_clock.clock()));
    EXPECT_EQ(slow.polls, 3);
    EXPECT_EQ(slow_clock.sleeps, 2);

    FakeClock stuck_clock;
    ScriptedJob stuck({"RUNNING"});
    EXPECT_FALSE(job::wait_until_status(stuck, "job-1", {"DONE"}, 5, stuck_clock.clock()));
    EXPECT_EQ(stuck.polls, 5);  // polled while at most 5 s had passed
}

// tail_logs splits each chunk on newlines and trims each line. "a\nb\n" gives a and b with no
// empty line after its final newline, "  c  " gives c, and a chunk of blanks alone gives one empty
// line.
TEST(JobLogs, LogsEveryLineOfEveryChunk) {
    const tarvo_test::CapturedStandardStreams streams;
    ScriptedJob job_with_log({"DONE"}, {"a\nb\n", "  c  ", "   "});
    job::tail_logs(job_with_log, "job-1");
    std::vector<std::string> lines;
    std::istringstream err(streams.err());
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", ""})) << streams.err();
}

// With no folder, or an empty path, the result is just "tarvo". Given an SDK folder, it gathers
// the dependencies in each package's pyproject.toml and drops those naming the packages
// themselves, tarvo-core matching tarvo_core. Tarvo-extra names no package and stays.
TEST(JobDependencies, AreThePackagesRequirementsLessTheirOwn) {
    EXPECT_EQ(job::get_dependencies(), std::vector<std::string>{"tarvo"});
    EXPECT_EQ(job::get_dependencies(""), std::vector<std::string>{"tarvo"});
    const tarvo_test::TempDir sdk;
    for (const char* package : {"tarvo_core", "tarvo_train", "tarvo"})
        std::filesystem::create_directories(sdk.path() / package);
    std::ofstream(sdk.path() / "tarvo_core" / "pyproject.toml")
        << "[project]\ndependencies = [\"numpy\", \"tarvo-core\"]\n";
    std::ofstream(sdk.path() / "tarvo_train" / "pyproject.toml")
        << "[project]\ndependencies = [\"tarvo_train\", \"torch>=2\"]\n";
    std::ofstream(sdk.path() / "tarvo" / "pyproject.toml") << "[project]\ndependencies = [\"Tarvo-extra\"]\n";
    // The trailing "/./" must not change the result, and the expected order is tarvo_core's
    // dependencies, then tarvo_train's, then tarvo's.
    EXPECT_EQ(job::get_dependencies(sdk.path().string() + "/./"),
              (std::vector<std::string>{"numpy", "torch>=2", "Tarvo-extra"}));
}

}  // namespace
