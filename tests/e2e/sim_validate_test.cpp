// `tarvo sim validate` as a user runs it: projects started as local
// processes, simulators served at an address, simulators that break the
// contract, and Ctrl-C in the middle. The container road is in
// tests/engine/tarvo_cli/sim_validate_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "fakes/served_sims.hpp"
#include "files/files.hpp"
#include "support/tarvo_run.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tarvo_test::Sandbox;
using testing::HasSubstr;
using testing::Not;

// The reference simulator as a project of its own, served with `extra` arguments.
tarvo_test::SimProjectDir reference_project(const std::vector<std::string>& extra = {}) {
    // Drives `sim validate` end to end in a sandbox, then checks the exit status, the screen
    // output, the markdown report and whether the sim's process was left running. The report is
    // written under ~/.tarvo/logs unless --log-file names another file. Helpers build projects
    // that serve the reference simulator, find the reports written, and detect processes through
    // /proc by their working folder, since each sim runs in its project's folder. Tests that serve
    // a sim first call TARVO_REQUIRE_PRIVATE_NETWORK. Interrupt tests signal the command at a
    // chosen moment and expect status 128 plus the signal, an Interrupted report and no process
    // left behind.
    std::vector<std::string> argv = {TARVO_REFERENCE_SIM, "--host", "{host}", "--port", "{port}"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The {host} and {port} words go into the serve command as they stand.
    return tarvo_test::SimProjectDir::serving(argv);
}

std::vector<fs::path> reports(const Sandbox& sandbox) {
    std::vector<fs::path> found;
    std::error_code ec;
    // A missing logs folder sets ec and yields no entries, so the result is empty instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(sandbox.home() / ".tarvo" / "logs", ec))
        if (entry.path().filename().string().starts_with("sim-validate-")) found.push_back(entry.path());
    return found;
}

// Whether a process still runs in `folder` (the simulators run in their project's folder).
bool runs_in(const fs::path& folder) {
    std::error_code ec;
    // /proc entries whose cwd cannot be read fail into link_error and simply don't match.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::error_code link_error;
        // Paths compare exactly, so `folder` must be the same path the process sees as its working
        // folder.
        if (fs::read_symlink(entry.path() / "cwd", link_error) == folder) return true;
    }
    return false;
}

// Whether a process still runs in `folder` once what was stopped there has had
// half a minute to end: a process killed ends only when it next gets the
// processor, which on a busy machine can be well after the run that killed it.
bool still_runs_in(const fs::path& folder) {
    // Polls every 50 ms for up to 30 s and returns as soon as no process is left; after the
    // deadline, one last check decides.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (runs_in(folder) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return runs_in(folder);
}

TEST(SimValidate, BadOptionsAreUsageErrorsBeforeAnyReport) {
    const Sandbox sandbox;
    fs::create_directories(sandbox.home() / "folder");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Each case must end with usage status 2, print the usage line and write no report. The cases
    // are: neither a path nor an address, both at once, an address without a port (also when -e is
    // bad, so the address is checked first), a folder given as --log-file, JSON that does not
    // parse, JSON that is not an object, and zero steps.
    const Case cases[] = {
        {{"sim", "validate"}, "Error: Pass either the path to the sim or the --address of a running sim\n"},
        {{"sim", "validate", "p", "-a", "h:1"},
         "Error: Pass either the path to the sim or the --address of a running sim\n"},
        {{"sim", "validate", "-a", "localhost"}, "Error: --address must include the port, e.g., localhost:1337\n"},
        {{"sim", "validate", "-a", "h:", "-e", "{"}, "Error: --address must include the port, e.g., localhost:1337\n"},
        {{"sim", "validate", "p", "--log-file", "~/folder"},
         "Error: --log-file '~/folder' is a folder, pass a file path\n"},
        {{"sim", "validate", "p", "-e", "{"}, "Error: --env-init is not valid JSON ("},
        {{"sim", "validate", "p", "-e", "[]"}, "Error: --env-init must be a JSON object\n"},
        {{"sim", "validate", "p", "-n", "0"}, "Error: Invalid value for '--steps': 0 is not in the range x>=1.\n"},
    };
    for (const Case& c : cases) {
        const auto r = sandbox.run(c.args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_THAT(r.err, HasSubstr(c.error));
        EXPECT_THAT(r.err, HasSubstr("Usage: tarvo sim validate"));
    }
    // No usage error leaves a report behind.
    EXPECT_THAT(reports(sandbox), testing::IsEmpty());
}

TEST(SimValidate, AFolderWithFileIssuesIsNotStarted) {
    const Sandbox sandbox;
    fs::create_directories(sandbox.home() / "empty");
    // An empty folder fails the file checks, so the sim is never started, yet a report is still
    // written.
    const auto r = sandbox.run({"sim", "validate", "empty", "--no-docker"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("❌  No pyproject.toml in 'empty'"));
    EXPECT_THAT(r.err, HasSubstr("⚠️  No README"));
    EXPECT_THAT(r.err, HasSubstr("❌  Validation failed, fix the issues above first to validate the sim itself\n"));
    // "Checked the sim files" appears only once the file checks pass.
    EXPECT_THAT(r.out, Not(HasSubstr("Checked the sim files")));
    ASSERT_EQ(reports(sandbox).size(), 1u);
    EXPECT_THAT(r.err, HasSubstr("📄 Full report: " + reports(sandbox).front().string()));
    EXPECT_THAT(files::read_file(reports(sandbox).front()), HasSubstr("| Result | ❌ Invalid |"));
}

TEST(SimValidate, TheReferenceSimAndANewProjectAreValidAsLocalProcesses) {
    TARVO_REQUIRE_PRIVATE_NETWORK();
    const Sandbox sandbox;
    // sim new writes a project named room into the sandbox home, and it is validated next to the
    // reference sim.
    const auto created = sandbox.run({"sim", "new", "-n", "room", "-d", "A room", "-l", "."});
    ASSERT_EQ(created.status, 0) << created.err;
    const auto reference = reference_project();
    for (const std::string& folder : {reference.path().string(), std::string("room")}) {
        // 50 steps keep each run short; the relative r.md lands in the sandbox home, where it is
        // read below.
        const auto r = sandbox.run({"sim", "validate", folder, "--no-docker", "-n", "50", "--log-file", "r.md"});
        EXPECT_EQ(r.status, 0) << folder << r.err;
        EXPECT_THAT(r.out, HasSubstr("✓ Checked the sim files\n")) << folder;
        EXPECT_THAT(r.out, testing::ContainsRegex("✓ Ran 50 of 50 steps, [0-9]+ episodes? \\([0-9]+ ended\\), "
                                                  "[0-9]+ steps/s\n"))
            << folder;
        EXPECT_THAT(r.out, HasSubstr("✓ 10 of 10 checks passed\n")) << folder;
        EXPECT_THAT(r.out, HasSubstr("✅  The sim is valid")) << folder;
        const std::string page = files::read_file(sandbox.home() / "r.md");
        EXPECT_THAT(page, HasSubstr("| Result | ✅ Valid |")) << folder;
        EXPECT_THAT(page, HasSubstr("| Mode | Local process (--no-docker) |")) << folder;
        EXPECT_THAT(page, HasSubstr("### sim\n")) << folder;  // its output
    }
}

TEST(SimValidate, ASimServedAtAnAddressIsValidatedThere) {
    TARVO_REQUIRE_PRIVATE_NETWORK();
    const tarvo_test::ServedReferenceSim served;
    const Sandbox sandbox;
    const auto r = sandbox.run({"sim", "validate", "--address", served.address(), "--no-docker"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A sim served at an address passes 9 checks, while a local project passes 10.
    EXPECT_THAT(r.out, HasSubstr("✓ 9 of 9 checks passed\n✅  The sim is valid\n"));
    ASSERT_EQ(reports(sandbox).size(), 1u);
    const std::string page = files::read_file(reports(sandbox).front());
    EXPECT_THAT(page, HasSubstr("| Mode | Running sim |"));
    EXPECT_THAT(page, HasSubstr("| Variables | 3 sensor · 2 action |"));
}

TEST(SimValidate, ASimThatBreaksTheContractIsReportedWithItsBlockingCheckFirst) {
    TARVO_REQUIRE_PRIVATE_NETWORK();
    const Sandbox sandbox;
    const auto plain = reference_project();
    // The second project passes --exit-after-steps 4 to the reference sim, so its process ends in
    // the middle of the rollout.
    const auto exiting = reference_project({"--exit-after-steps", "4"});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string check;
        std::string issue;
    };
    // A start of 100 lies outside the sensor space, a step delay of 10500 ms exceeds the 10.0 s
    // limit the message names, and the early exit shows in the rollout; each must be the one
    // blocking check.
    const Case cases[] = {
        {"wrong space",
         {plain.path().string(), "-e", R"({"start": 100})"},
         "✗ reset\n",
         "The observation of reset() is not in the sensor space: [100.0"},
        {"slow step",
         {plain.path().string(), "-e", R"({"step_delay_ms": 10500})"},
         "✗ step\n",
         "did not answer step within 10.0 s"},
        {"exits early",
         {exiting.path().string(), "-n", "50"},
         "✗ rollout\n",
         "The sim stopped answering: its process ended with exit status 3"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"sim", "validate", "--no-docker"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // 120 s leaves room for the slow-step case, which waits out the step limit.
        const auto r = sandbox.run(args, {.timeout_seconds = 120});
        EXPECT_EQ(r.status, 1) << c.name << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.check)) << c.name;
        EXPECT_THAT(r.err, HasSubstr(c.issue)) << c.name << r.err;
        EXPECT_THAT(r.err, HasSubstr("❌  Validation failed: 1 check with blocking issues\n")) << c.name << r.err;
    }
}

TEST(SimValidate, ASimThatEndsBeforeServingShowsItsLastWords) {
    TARVO_REQUIRE_PRIVATE_NETWORK();
    const Sandbox sandbox;
    // A serve command that prints one line and exits 4 without ever serving.
    const auto project = tarvo_test::SimProjectDir::serving({"sh", "-c", "echo no luck today; exit 4"});
    const auto r = sandbox.run({"sim", "validate", project.path().string(), "--no-docker"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, testing::ContainsRegex("❌  The sim at '127.0.0.1:[0-9]+' is not serving: its process ended "
                                              "with exit status 4; its last output:\nno luck today\n"));
    ASSERT_EQ(reports(sandbox).size(), 1u);
    const std::string page = files::read_file(reports(sandbox).front());
    EXPECT_THAT(page, HasSubstr("| Result | ❌ Could not validate |"));
    EXPECT_THAT(page, HasSubstr("no luck today"));
}

// Nothing of a sim's last output is hidden: not what follows a NUL byte
// (shown on the screen as other control characters are), nor the end of a
// line longer than what is kept.
TEST(SimValidate, ASimThatEndsBeforeServingHidesNothingOfItsLastWords) {
    TARVO_REQUIRE_PRIVATE_NETWORK();
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string script;
        std::string shown;      // on the screen, after "its last output:"
        std::string shown_end;  // of what the screen shows
        std::string start;      // of the output in the report's Error and log sections
        std::string end;        // of both
    };
    // The second script prints one line of x characters that ends in " Traceback: the end" and is
    // longer than what is kept, so the earlier output and the start of that line are dropped, each
    // with a marker.
    const Case cases[] = {
        {"a NUL byte", "printf 'line1\\na\\0b\\nline3\\nTraceback: X\\n'; exit 1",
         "line1\na\\x00b\nline3\nTraceback: X\n", "\nTraceback: X\n", "line1\na\0b\nline3\nTraceback: X\n```"s,
         "\nTraceback: X\n```\n"},
        {"a line longer than what is kept",
         "head -c 3145728 /dev/zero | tr '\\0' x; printf ' Traceback: the end\\n'; exit 1",
         "[earlier output dropped]\n[start of line dropped] xxxxxxxx", "x Traceback: the end\n",
         "[earlier output dropped]\nxxxxxxxx", "x Traceback: the end\n```\n"},
    };
    // The section of the page that starts with `heading`.
    const auto section = [](const std::string& page, const std::string& heading) {
        // Returns the text from the heading up to the next line that starts with #, or to the end
        // of the page, and an empty string if the heading is absent.
        const std::size_t start = page.find(heading);
        if (start == std::string::npos) return std::string();
        const std::size_t end = page.find("\n#", start + heading.size());
        return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    for (const Case& c : cases) {
        const Sandbox sandbox;
        const auto project = tarvo_test::SimProjectDir::serving({"sh", "-c", c.script});
        const auto r = sandbox.run({"sim", "validate", project.path().string(), "--no-docker", "--log-file", "r.md"});
        EXPECT_EQ(r.status, 1) << c.name;
        const std::string last_output = "its process ended with exit status 1; its last output:\n";
        EXPECT_THAT(r.err, HasSubstr(last_output + c.shown)) << c.name;
        // The warnings found in the log come right after it.
        EXPECT_THAT(r.err, HasSubstr(c.shown_end + "⚠️  sim: ")) << c.name;
        const std::string page = files::read_file(sandbox.home() / "r.md");
        const std::string error = section(page, "## Error");
        EXPECT_THAT(error, HasSubstr(last_output + c.start)) << c.name;
        // The Error section ends with the end of the output and the closing code fence.
        EXPECT_TRUE(error.ends_with(c.end)) << c.name;
        const std::string log = section(page, "### sim");
        // The log section opens a text fence and then holds the same output as the Error section.
        EXPECT_TRUE(log.starts_with("### sim\n\n```text\n" + c.start)) << c.name;
        EXPECT_TRUE(log.ends_with(c.end)) << c.name;
    }
}

TEST(SimValidate, CtrlCStopsTheSimWritesTheReportAndEndsWithTheInterrupt) {
    TARVO_REQUIRE_PRIVATE_NETWORK();
    const Sandbox sandbox;
    const auto project = reference_project();
    const auto started = std::chrono::steady_clock::now();
    // 100000 steps with a 5 ms delay each take far longer than the test; the interrupt comes once
    // the sim runs in its folder and two seconds have passed, so validation is under way.
    const auto r = sandbox.run(
        {"sim", "validate", project.path().string(), "--no-docker", "-n", "100000", "-e", R"({"step_delay_ms": 5})"},
        {.interrupt_when = [&] {
            return runs_in(project.path()) && std::chrono::steady_clock::now() - started > std::chrono::seconds(2);
        }});
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Aborted!\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("Validation failed")));
    // The sim's process is already gone when the command returns.
    EXPECT_FALSE(runs_in(project.path()));
    ASSERT_EQ(reports(sandbox).size(), 1u);
    const std::string page = files::read_file(reports(sandbox).front());
    EXPECT_THAT(page, HasSubstr("| Result | ⏹️ Interrupted |"));
    // An interrupt is no error, so the report has no Error section.
    EXPECT_THAT(page, Not(HasSubstr("## Error")));
}

TEST(SimValidate, WithoutAnEngineTheContainerRoadSaysSoOnceAndCleansNothingUp) {
    const Sandbox sandbox;
    const auto project = reference_project();
    const tarvo_test::TempDir engines;
    // An empty regular file stands where a socket should be, next to a path where nothing exists.
    files::write_atomically(engines.path() / "not-a-socket", "");
    for (const fs::path& socket : {engines.path() / "missing.sock", engines.path() / "not-a-socket"}) {
        const auto r = sandbox.run({"sim", "validate", project.path().string(), "--log-file", "r.md"},
                                   {.env = {{"DOCKER_HOST", "unix://" + socket.string()}}});
        EXPECT_EQ(r.status, 1) << socket;
        EXPECT_THAT(r.err, HasSubstr("❌  No container engine answers at unix://" + socket.string() +
                                     "; --no-docker runs the sim as a local process\n📄 Full report: "))
            << r.err;
        // find and rfind agree only when the red mark appears exactly once.
        EXPECT_EQ(r.err.find("❌"), r.err.rfind("❌")) << r.err;  // one red line
        // Nothing was started, so no removal is mentioned.
        EXPECT_THAT(r.err, Not(HasSubstr("remove"))) << r.err;
        EXPECT_THAT(files::read_file(sandbox.home() / "r.md"), HasSubstr("| Result | ❌ Could not validate |"));
    }
}

TEST(SimValidate, AStopSignalWhileAnUnresponsiveSimIsStoppedEndsTheRunAsInterrupted) {
    TARVO_REQUIRE_PRIVATE_NETWORK();
    // A sim that outlives SIGTERM until it is killed, and says in its folder when the stop began.
    const auto project = tarvo_test::SimProjectDir::serving(
        {"sh", "-c",
         "trap 'touch stopping' TERM; \"$0\" --host \"$1\" --port \"$2\" --ignore-sigterm & wait $!; "
         "while :; do sleep 1; done",
         TARVO_REFERENCE_SIM, "{host}", "{port}"});
    for (const int signal : {SIGINT, SIGTERM}) {
        const Sandbox sandbox;
        std::error_code ec;
        // Removes the marker left by the previous signal's run, so the interrupt waits for this
        // run's own stop.
        fs::remove(project.path() / "stopping", ec);
        // The signal is sent once the sim has received SIGTERM and touched the marker, while the
        // command is still waiting for the sim to stop.
        const auto r = sandbox.run({"sim", "validate", project.path().string(), "--no-docker"},
                                   {.timeout_seconds = 120,
                                    .interrupt_when = [&] { return fs::exists(project.path() / "stopping"); },
                                    .interrupt_with = signal});
        // 130 for SIGINT and 143 for SIGTERM.
        EXPECT_EQ(r.status, 128 + signal) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr("Aborted!\n")) << signal;
        EXPECT_THAT(r.out, Not(HasSubstr("The sim is valid"))) << signal;
        // still_runs_in gives the killed sim up to 30 s to end, because it outlives SIGTERM and
        // ends only when killed.
        EXPECT_FALSE(still_runs_in(project.path())) << signal;
        ASSERT_EQ(reports(sandbox).size(), 1u) << signal;
        EXPECT_THAT(files::read_file(reports(sandbox).front()), HasSubstr("| Result | ⏹️ Interrupted |")) << signal;
    }
}

}  // namespace
