// The compute group's table, grants file, probes of the stack and the jobs
// shutdown, in this process against a fake docker and a fake node.

#include "tarvo_cli/cli/compute/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <fstream>

#include "exits/exits.hpp"
#include "fakes/compute_node/fake_compute_node.hpp"
#include "fakes/docker/fake_docker.hpp"
#include "process/process.hpp"
#include "support/command_runner.hpp"
#include "support/exit_status.hpp"
#include "support/refusing_port.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/cli/compute/internal.hpp"
#include "unit/tarvo_cli/platform/fake_clock.hpp"

namespace {

namespace compute = tarvo_cli::cli::compute_commands;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using Json = pytext::ordered_json;

// ---- the table

struct OptionCase {
    // The words after the group name, as typed on the command line.
    std::vector<const char*> args;
    compute::ConnectArgs expected;
};

// A bare --managed gives an empty string, not nullopt, and does not swallow a following option as
// its value. A value starting with a dash needs the "=" form. A lone "-" after --development is
// taken as the value.
TEST(ComputeTable, ConnectHandsOverOptionalValuesAsTheCommandLineGivesThem) {
    const std::vector<OptionCase> cases = {
        {{"connect"}, {}},
        {{"connect", "--managed"}, {.managed = ""}},
        {{"connect", "--development", "./grants.csv"}, {.development = "./grants.csv"}},
        {{"connect", "--managed", "--no-update"}, {.managed = "", .no_update = true}},
        {{"connect", "--managed", "--development"}, {.managed = "", .development = ""}},
        {{"connect", "--managed=-odd.csv"}, {.managed = "-odd.csv"}},
        {{"connect", "--development", "-"}, {.development = "-"}},
        {{"connect", "--name", "box", "--organization-id", "org"}, {.name = "box", .organization_id = "org"}},
    };
    // Each case gets its own calls vector and its own declared group, so one case's callback
    // cannot add to another's count.
    for (const OptionCase& c : cases) {
        std::vector<compute::ConnectArgs> calls;
        const tarvo_test::DeclareCommands group = [&](CLI::App& g) {
            compute::declare_connect(g, [&](const compute::ConnectArgs& args) { calls.push_back(args); });
        };
        const auto outcome = tarvo_test::run_commands("compute", group, c.args);
        const std::string line = testing::PrintToString(c.args);
        ASSERT_EQ(outcome.status, 0) << line << outcome.err;
        // Exactly one callback per successful parse, then each ConnectArgs field is compared on
        // its own so a mismatch names the field.
        ASSERT_EQ(calls.size(), 1u) << line;
        EXPECT_EQ(calls[0].name, c.expected.name) << line;
        EXPECT_EQ(calls[0].organization_id, c.expected.organization_id) << line;
        EXPECT_EQ(calls[0].managed, c.expected.managed) << line;
        EXPECT_EQ(calls[0].no_update, c.expected.no_update) << line;
        EXPECT_EQ(calls[0].development, c.expected.development) << line;
    }
}

TEST(ComputeTable, TheHelpListsOnlyTheNameButTheHiddenOptionsAreAccepted) {
    const tarvo_test::DeclareCommands group = [](CLI::App& g) { compute::declare_connect(g, [](const auto&) {}); };
    const std::string help = tarvo_test::command_help("compute", group, "connect");
    EXPECT_THAT(help, HasSubstr("Start the local compute node and register it with the TARVO platform."));
    EXPECT_THAT(help, HasSubstr("--name"));
    for (const char* hidden : {"--organization-id", "--managed", "--development", "--no-update"})
        EXPECT_THAT(help, Not(HasSubstr(hidden))) << hidden;
    // The hidden --no-update is a plain flag, so giving it a value is a usage error.
    EXPECT_EQ(tarvo_test::run_commands("compute", group, {"connect", "--no-update=yes"}).status, exits::k_usage_status);
}

// The table must list its subcommands in this order.
TEST(ComputeTable, HoldsConnectThenDisconnect) {
    const auto group = compute::cli();
    std::vector<std::string> words;
    for (const CLI::App* command : group->get_subcommands([](CLI::App*) { return true; }))
        words.push_back(command->get_name());
    EXPECT_EQ(words, (std::vector<std::string>{"connect", "disconnect"}));
    // REQUIRED_PORTS pairs a port number with a label, and these two entries are pinned.
    EXPECT_EQ(compute::REQUIRED_PORTS[0].first, 8000);
    EXPECT_EQ(compute::REQUIRED_PORTS[1].second, "SeaweedFS filer");
}

// ---- the grants file

class GrantsFile : public testing::Test {
protected:
    // The file is written in binary mode so carriage returns and leading bytes reach the reader
    // exactly as given. Each call overwrites the same grants.csv.
    std::string write(const std::string& content) const {
        const auto path = dir.path() / "grants.csv";
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    tarvo_test::TempDir dir;
};

// Canonical lowercase forms, used as the expected output of the reader.
constexpr const char* k_a = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
constexpr const char* k_b = "11111111-2222-3333-4444-555555555555";

// A non-UUID first record is skipped as a header, but a UUID first record is data. Two spellings
// of one UUID collapse to one entry. Blanks around the first cell are trimmed and the remaining
// cells ignored. Blank lines and empty first cells are skipped, and a quoted header cell spanning
// lines is still one record.
TEST_F(GrantsFile, GivesTheCanonicalUuidsOfTheFirstColumnOnceEachInFileOrder) {
    struct Case {
        std::string content;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {"org_id,name\n" + std::string(k_a) + ",Acme\n" + k_b + ",Beta\n", {k_a, k_b}},
        {std::string(k_b) + "\n" + k_a + "\n", {k_b, k_a}},  // record 1 is data when it is a uuid
        {"0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0\n" + std::string(k_a) + "\n", {k_a}},
        {"{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}\r\nurn:uuid:11111111222233334444555555555555\r\n", {k_a, k_b}},
        {"  " + std::string(k_a) + "  , extra, \"more\"\r", {k_a}},
        {"header\n\n,\n   \n" + std::string(k_a) + "\n", {k_a}},
        {"\"head\ner\",x\n" + std::string(k_a) + "\n", {k_a}},
        {"\xEF\xBB\xBF" + std::string(k_a) + "\n", {k_a}},  // the byte-order mark does not hide record 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compute::read_grants_csv(write(c.content), "--managed"), c.ids) << c.content;
    }
}

TEST_F(GrantsFile, RefusesWhatCannotBeReadAsGrantsNamingTheFlagLineAndCell) {
    // The path is fixed before the loop because write always reuses grants.csv.
    const std::string path = (dir.path() / "grants.csv").string();
    struct Case {
        std::string content;
        std::string message;
    };
    const std::vector<Case> cases = {
        {std::string(k_a) + "\n" + k_b + "\nbad-id\n" + k_a + "\n",
         "--development: line 3 of " + path + " is not an organization UUID: 'bad-id'"},
        {"\nheader\n", "--development: line 2 of " + path + " is not an organization UUID: 'header'"},
        {"\"two\nlines\"\n" + std::string(k_a) + "\nit's\n",
         "--development: line 3 of " + path + " is not an organization UUID: \"it's\""},
        // A file that grants nothing must not register a cluster open to every organization.
        {"", "--development: grants CSV file " + path + " names no organization UUID"},
        {"org_id\n\n", "--development: grants CSV file " + path + " names no organization UUID"},
        {"\xEF\xBB\xBF", "--development: grants CSV file " + path + " names no organization UUID"},
        // Only the comma separates fields: a semicolon line is one cell, so record 2 is bad.
        {"org\n" + std::string(k_a) + ";Acme\n", "--development: line 2 of " + path + " is not an organization UUID"},
        {std::string("\xff\xfe") + k_a, "--development: cannot read grants CSV file " + path},
    };
    for (const Case& c : cases) {
        write(c.content);
        try {
            compute::read_grants_csv(path, "--development");
            ADD_FAILURE() << "accepted: " << c.content;
        } catch (const exits::Failure& failure) {
            EXPECT_EQ(failure.channel, exits::Channel::red);
            EXPECT_THAT(failure.message, testing::StartsWith(c.message)) << c.content;
        }
    }
}

TEST_F(GrantsFile, AMissingFileIsNamedAsTheUserWouldFindIt) {
    // HOME points at the temp dir so "~" resolves inside it.
    tarvo_test::ScopedEnv env;
    env.set("HOME", dir.path().string());
    struct Case {
        std::string given, shown;
    };
    // The message shows the path tidied. "~" is expanded, a leading "./", a doubled slash and a
    // trailing slash are dropped, and ".." is kept while "." is removed.
    const std::vector<Case> cases = {
        {"~/nope.csv", (dir.path() / "nope.csv").string()},
        {"./sub//nope.csv/", "sub/nope.csv"},
        {"../x/./nope.csv", "../x/nope.csv"},
    };
    for (const Case& c : cases) {
        try {
            compute::read_grants_csv(c.given, "--managed");
            ADD_FAILURE() << c.given;
        } catch (const exits::Failure& failure) {
            EXPECT_EQ(failure.message, "--managed: grants CSV file not found: " + c.shown);
        }
    }
    // The same "~" expansion reads a file that does exist.
    std::ofstream(dir.path() / "home.csv") << k_b << "\n";
    EXPECT_THAT(compute::read_grants_csv("~/home.csv", "--managed"), ElementsAre(k_b));
}

// ---- the stack's probes, on a fake docker

class StackProbes : public testing::Test {
protected:
    // HOME is set before anything runs, because the compose file the calls name is expected under
    // HOME/.tarvo/compute.
    void SetUp() override {
        env.set("HOME", home.path().string());
        docker.install();
    }

    // The arguments of each call, joined by blanks.
    std::vector<std::string> calls() const {
        std::vector<std::string> joined;
        for (const auto& call : docker.calls()) {
            std::string line;
            for (const std::string& arg : call.args) line += (line.empty() ? "" : " ") + arg;
            joined.push_back(line);
        }
        return joined;
    }

    tarvo_test::TempDir home;
    tarvo_test::ScopedEnv env;
    tarvo_fakes::FakeDocker docker;
    tarvo_test::FakeClock clock;
};

// Each case has failures, retries, runs, pauses and warned. For {2, 10, 3, 2, false}, two failing
// runs are followed by a success on the third, with one pause after each failure and no warning.
// For {10, 10, 10, 9, true}, every try fails, there is no pause after the last one, and a warning
// is printed. Zero retries runs nothing and still warns.
TEST_F(StackProbes, TheFlushTriesUntilRedisAnswersPausingBetweenTries) {
    struct Case {
        int failures;
        int retries;
        std::size_t runs;
        std::size_t pauses;
        bool warned;
    };
    const std::vector<Case> cases = {
        {2, 10, 3, 2, false},
        {10, 10, 10, 9, true},
        {5, 1, 1, 0, true},
        {0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        // A fresh fake per case keeps call counts from adding up across cases.
        tarvo_fakes::FakeDocker fresh;
        fresh.install();
        // The failing reply answers the first c.failures calls, and later calls get the succeeding
        // reply scripted next.
        fresh.on("compose * exec -T redis redis-cli FLUSHALL", 1, "", "not up", c.failures);
        fresh.on("compose * exec -T redis redis-cli FLUSHALL", 0, "OK\n");
        tarvo_test::FakeClock fresh_clock;
        tarvo_test::CapturedStandardStreams streams;
        compute::flush_stale_session_cache(c.retries, std::chrono::seconds(1), fresh_clock);
        EXPECT_EQ(fresh.calls().size(), c.runs) << c.failures << "/" << c.retries;
        // The fake clock records each requested sleep in seconds instead of sleeping, and each
        // pause is the one second passed in.
        EXPECT_EQ(fresh_clock.sleeps, std::vector<double>(c.pauses, 1.0));
        EXPECT_EQ(streams.out().find("could not clear stale session cache") != std::string::npos, c.warned);
    }
}

// A single flush call shows the shape every compose invocation takes: the file path, the project
// name in the environment, then the compose subcommand.
TEST_F(StackProbes, EveryComposeCallNamesTheFileAndTheProjectOfTarvo) {
    docker.on("*", 0);
    compute::flush_stale_session_cache(1, std::chrono::seconds(1), clock);
    const auto call = docker.calls().at(0);
    const std::filesystem::path file = home.path() / ".tarvo" / "compute" / "docker-compose.yml";
    EXPECT_THAT(call.args, ElementsAre("compose", "-f", file.string(), "exec", "-T", "redis", "redis-cli", "FLUSHALL"));
    EXPECT_EQ(call.env.at("COMPOSE_PROJECT_NAME"), "tarvo-compute");
    // After the call the compose file exists at that path and still carries the variable
    // placeholders, which are filled only when compose reads it.
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* needed : {"redis:", "127.0.0.1:8000:8000", "127.0.0.1:8888:8888", "${TARVO_PLATFORM_URL}",
                               "${TARVO_CLUSTER_ID}", "${TARVO_CLUSTER_CREDENTIAL}", "${TARVO_ENV}", "TARVO_IMAGE_TAG"})
        EXPECT_THAT(text, HasSubstr(needed));
}

// The compose file as compose itself reads it: with the five variables of the
// start, and without them, as `down` reads it.
TEST_F(StackProbes, ComposeReadsTheCarriedFileWithAndWithoutTheStartsVariables) {
    // This test runs the real compose tool, so it is skipped when the tool is absent.
    if (!process::find_executable("docker-compose")) GTEST_SKIP() << "docker-compose is not installed";
    const std::string file = compute::COMPOSE_FILE().string();
    // `config` prints the file as compose resolves it, with the variables substituted.
    const process::Result started = process::run({.argv = {"docker-compose", "-f", file, "config"},
                                                  .env = {{"TARVO_PLATFORM_URL", "https://api.example"},
                                                          {"TARVO_CLUSTER_ID", "cluster-7"},
                                                          {"TARVO_CLUSTER_CREDENTIAL", "secret"},
                                                          {"TARVO_ENV", "staging"},
                                                          {"TARVO_IMAGE_TAG", "1.2.3"},
                                                          {"TARVO_ENGINE_SOCKET", "/run/podman/podman.sock"}}});
    ASSERT_EQ(started.status, 0) << started.err;
    for (const char* needed :
         {"image: rizazere/ddm-compute:1.2.3", "TARVO_CLUSTER_ID: cluster-7", "TARVO_CLUSTER_CREDENTIAL: secret",
          "TARVO_ENV: staging", "TARVO_PLATFORM_URL: https://api.example", "TARVO_IMAGE_TAG: 1.2.3",
          "  redis:", "127.0.0.1:8000:8000", "127.0.0.1:8888:8888", "/run/podman/podman.sock:/var/run/docker.sock"})
        EXPECT_THAT(started.out, HasSubstr(needed));
    // unset_env removes the variables even if the surrounding environment happens to set them,
    // which is the state a stop sees.
    const process::Result stopping =
        process::run({.argv = {"docker-compose", "-f", file, "config"},
                      .unset_env = {"TARVO_PLATFORM_URL", "TARVO_CLUSTER_ID", "TARVO_CLUSTER_CREDENTIAL", "TARVO_ENV",
                                    "TARVO_IMAGE_TAG", "TARVO_ENGINE_SOCKET"}});
    EXPECT_EQ(stopping.status, 0) << stopping.err;
    // Without the engine's socket, Docker's own.
    EXPECT_THAT(stopping.out, HasSubstr("/var/run/docker.sock:/var/run/docker.sock"));
}

// The first `info` answers status 0 once and later calls answer status 1. That maps to true then
// false, with nothing printed either way.
TEST_F(StackProbes, TheDaemonCheckIsTheStatusOfDockerInfo) {
    docker.on("info", 0, "", "", 1);
    docker.on("info", 1, "", "Cannot connect to the Docker daemon");
    tarvo_test::CapturedStandardStreams streams;
    EXPECT_TRUE(compute::check_docker_daemon());
    EXPECT_FALSE(compute::check_docker_daemon());
    EXPECT_EQ(streams.out() + streams.err(), "");
    // With PATH pointing at an empty directory, docker cannot be started, and the spawn error
    // propagates instead of turning into false.
    env.set("PATH", home.path().string());
    EXPECT_THROW(compute::check_docker_daemon(), process::SpawnError);
}

// Only the exact word "test" is mapped to staging. The match is case-sensitive, so "Test" passes
// through unchanged, like every other setting.
TEST(ComputeEnvironment, TheTestEnvironmentRunsItsNodeAgainstStaging) {
    for (const auto& [setting, stack] : std::vector<std::pair<std::string, std::string>>{
             {"test", "staging"}, {"production", "production"}, {"staging", "staging"}, {"Test", "Test"}})
        EXPECT_EQ(compute::stack_environment(setting), stack) << setting;
}

// ---- the jobs shutdown, against a fake node on a free port

class JobsShutdown : public testing::Test {
protected:
    // Port 0 lets the fake pick a free port, and node.url() carries it.
    void SetUp() override { node.start(0); }
    Json shutdown() { return compute::_shutdown_jobs(node.url()); }
    tarvo_fakes::FakeComputeNode node;
};

// The node's JSON object is returned unchanged. The request carries no authorization header and an
// empty body, and nothing is printed.
TEST_F(JobsShutdown, TheAnswerOfTheNodeComesBackAsItIsAndCarriesNoCredential) {
    node.script("jobs.shutdown", tarvo_fakes::Reply::json({{"failed", {"a", "b"}}, {"other", 1}}));
    tarvo_test::CapturedStandardStreams streams;
    EXPECT_EQ(shutdown(), (Json{{"failed", {"a", "b"}}, {"other", 1}}));
    EXPECT_EQ(streams.out(), "");
    const auto calls = node.calls("jobs.shutdown");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].header("authorization"), std::nullopt);
    EXPECT_EQ(calls[0].body, "");
}

// Three unclean answers are covered: an error status with its body, unparsable text under 200, and
// valid JSON that is not an object. Each yields an empty object and a printed "Failed to shut
// down" line.
TEST_F(JobsShutdown, AnUncleanAnswerIsAYellowLineAndAnEmptyResult) {
    struct Case {
        tarvo_fakes::Reply reply;
        std::string line;
    };
    const std::vector<Case> cases = {
        {tarvo_fakes::Reply::text("boom", 500), "Failed to shut down active jobs cleanly (500): boom\n"},
        {tarvo_fakes::Reply::text("[not json", 200), "Failed to shut down active jobs cleanly: the compute node's"},
        {tarvo_fakes::Reply::json(Json::array({1, 2})), "answer is not a JSON"},
    };
    for (const Case& c : cases) {
        node.script("jobs.shutdown", c.reply);
        tarvo_test::CapturedStandardStreams streams;
        EXPECT_EQ(shutdown(), Json::object());
        EXPECT_THAT(streams.out(), HasSubstr(c.line));
    }
}

// A refused connection means no node is running. The result is an empty object with no output,
// unlike the cut connection below.
TEST(JobsShutdownWithoutNode, ANodeThatIsNotRunningHasNoJobsToEndAndSaysNothing) {
    const tarvo_test::RefusingPort gone;
    tarvo_test::CapturedStandardStreams streams;
    EXPECT_EQ(compute::_shutdown_jobs(gone.url()), Json::object());
    EXPECT_EQ(streams.out(), "");
}

// The scripted reply is cut partway through after the connection was accepted. That failure prints
// a warning, while a refused port stays silent.
TEST(JobsShutdownCut, ABrokenConnectionIsAWarningNotSilence) {
    tarvo_fakes::FakeComputeNode node;
    node.start(0);
    tarvo_fakes::Reply cut = tarvo_fakes::Reply::json({{"failed", Json::array()}});
    cut.cut_after = 3;
    node.script("jobs.shutdown", cut);
    tarvo_test::CapturedStandardStreams streams;
    EXPECT_EQ(compute::_shutdown_jobs(node.url()), Json::object());
    EXPECT_THAT(streams.out(), HasSubstr("Failed to shut down active jobs cleanly: "));
}

}  // namespace
