// The container commands of the `sim` group: their table, their rendering,
// and info and mappings against the reference simulator served here.

#include "tarvo_cli/cli/sim/containers.hpp"
#include "tarvo_cli/cli/sim/containers_internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <tuple>

#include "fakes/served_sims.hpp"
#include "support/command_runner.hpp"
#include "support/scoped_env.hpp"
#include "tarvo_cli/cli/sim/commands.hpp"
#include "tarvo_core/networking/sim/server.hpp"
#include "tarvo_core/projects/space_util.hpp"

namespace {

namespace sim = tarvo_cli::cli::sim_commands;
using sim::Json;
using sim::OptionalText;
using testing::HasSubstr;
using testing::Not;

using Outcome = tarvo_test::CommandOutcome;
using Declare = tarvo_test::DeclareCommands;

// Runs `args` against a group named "sim" that holds only the commands `declare` adds, so the
// table tests below see the parsing and the values handed to a recorder, not what the real entries
// do.
Outcome run(const Declare& declare, std::vector<const char*> args) {
    return tarvo_test::run_commands("sim", declare, std::move(args));
}
// Runs `args` against the full group from sim::cli(), whose entries do their real work; used where
// a test checks output, exit status or a served simulator.
Outcome run_sim(std::vector<const char*> args) { return tarvo_test::run_group(sim::cli(), std::move(args)); }

// Each start case records one tuple (container, enable_historian, stream, show_name). The
// historian defaults on, stream and show-name default off, and the positional may come before or
// after the flags.
TEST(SimContainerTable, StartAndLogsTakeAContainerAndTheirFlagPairs) {
    std::vector<std::tuple<std::string, bool, bool, bool>> starts;
    std::vector<std::tuple<std::string, bool>> logs;
    // Captures the two recorders by reference, so every run of `group` appends what its entry was
    // handed to `starts` or `logs`.
    const Declare group = [&](CLI::App& g) {
        sim::declare_start(g, tarvo_cli::cli::recording_entry(starts));
        sim::declare_logs(g, tarvo_cli::cli::recording_entry(logs));
    };
    struct Case {
        std::vector<const char*> args;
        std::tuple<std::string, bool, bool, bool> handed;
    };
    const std::vector<Case> cases = {
        {{"start", "sim-a"}, {"sim-a", true, false, false}},
        {{"start", "sim-a", "--no-enable-historian"}, {"sim-a", false, false, false}},
        {{"start", "--stream", "--show-name", "sim-a"}, {"sim-a", true, true, true}},
        // The last of a pair counts.
        {{"start", "sim-a", "--stream", "--no-stream", "--no-enable-historian", "--enable-historian"},
         {"sim-a", true, false, false}},
    };
    // Clearing per case means the ASSERT below demands exactly one recorded call for that case's
    // arguments before starts[0] is read.
    for (const Case& c : cases) {
        starts.clear();
        const Outcome outcome = run(group, c.args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        ASSERT_EQ(starts.size(), 1u) << c.args.size();
        EXPECT_EQ(starts[0], c.handed) << std::get<0>(c.handed);
    }

    // `logs` is never cleared, so both runs accumulate in order: the plain run hands stream false
    // and --stream hands true.
    EXPECT_EQ(run(group, {"logs", "sim-a"}).status, 0);
    EXPECT_EQ(run(group, {"logs", "sim-b", "--stream"}).status, 0);
    EXPECT_EQ(logs, (std::vector<std::tuple<std::string, bool>>{{"sim-a", false}, {"sim-b", true}}));

    // Cleared so the check after the loop proves that a run missing its container reached no entry
    // at all.
    starts.clear();
    for (const char* word : {"start", "logs"}) {
        const Outcome missing = run(group, {word});
        // 2 is the status a parse failure gives here, with the parser's message on stderr.
        EXPECT_EQ(missing.status, 2);
        EXPECT_THAT(missing.err, HasSubstr("Error: Missing argument"));
    }
    EXPECT_TRUE(starts.empty());
}

// Optional values come through as std::nullopt when absent, while info's three options come
// through as empty strings; a pair of flags again keeps its last member.
TEST(SimContainerTable, StopStatusInfoAndMappingsHandOverWhatWasGiven) {
    std::vector<std::tuple<OptionalText>> stops;
    std::vector<std::tuple<OptionalText, bool>> statuses;
    std::vector<std::tuple<std::string, std::string, std::string>> infos;
    std::vector<std::tuple<OptionalText, OptionalText>> mappings;
    const Declare group = [&](CLI::App& g) {
        sim::declare_stop(g, tarvo_cli::cli::recording_entry(stops));
        sim::declare_status(g, tarvo_cli::cli::recording_entry(statuses));
        sim::declare_info(g, tarvo_cli::cli::recording_entry(infos));
        sim::declare_mappings(g, tarvo_cli::cli::recording_entry(mappings));
    };
    // Each argument list must parse with status 0; the recorders fill in this order and are
    // compared whole below.
    for (const auto& args : std::vector<std::vector<const char*>>{
             {"stop"},
             {"stop", "--sim-id", "abc"},
             {"status"},
             {"status", "--moniker"},
             {"status", "--sim-name", "s", "--moniker", "--no-moniker"},
             {"info"},
             {"info", "--address", "[::1]:1337", "--name", "sim-a", "--env-id", "Pendulum-v4"},
             {"mappings"},
             {"mappings", "--image", "tarvo/sim-a", "--address", "h:1"},
         }) {
        const Outcome outcome = run(group, args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
    EXPECT_EQ(stops, (std::vector<std::tuple<OptionalText>>{{std::nullopt}, {"abc"}}));
    // The third status run passes --moniker then --no-moniker, so the flag ends up false while
    // --sim-name still arrives as "s".
    EXPECT_EQ(statuses,
              (std::vector<std::tuple<OptionalText, bool>>{{std::nullopt, false}, {std::nullopt, true}, {"s", false}}));
    // Absent options are empty texts here, not absent values.
    EXPECT_EQ(infos, (std::vector<std::tuple<std::string, std::string, std::string>>{
                         {"", "", ""}, {"[::1]:1337", "sim-a", "Pendulum-v4"}}));
    EXPECT_EQ(mappings, (std::vector<std::tuple<OptionalText, OptionalText>>{{std::nullopt, std::nullopt},
                                                                             {"tarvo/sim-a", "h:1"}}));

    // stop takes no positional argument, so "abc" is a parse error with status 2, and stops keeps
    // its two earlier entries.
    const Outcome unknown = run(group, {"stop", "abc"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(stops.size(), 2u);
}

// The whole help page of start is fixed. Each flag pair shows its default as the name of the side
// in effect, e.g. enable-historian for a pair that defaults on and no-stream for one that defaults
// off.
TEST(SimContainerTable, HelpShowsTheTextsAndEachPairWithItsDefault) {
    // attach_container_commands adds all six container commands, so the group help below must list
    // each of them.
    const Declare group = [](CLI::App& g) { sim::attach_container_commands(g); };
    EXPECT_EQ(tarvo_test::command_help("sim", group, "start"),
              "Usage: tarvo sim start [OPTIONS] SIM_CONTAINER\n\n"
              "  Start the given sim\n\n"
              "  Args:\n"
              "      sim_container (str): The sim container name to start\n"
              "      enable_historian (bool, optional): Whether to enable the historian. Defaults to True.\n"
              "      stream (bool, optional): Whether to stream the logs. Defaults to False.\n\n"
              "Options:\n"
              "  --enable-historian / --no-enable-historian\n"
              "                                [default: enable-historian]\n"
              "  --stream / --no-stream        [default: no-stream]\n"
              "  --show-name / --no-show-name  [default: no-show-name]\n"
              "  --help                        Show this message and exit.\n");
    EXPECT_THAT(tarvo_test::command_help("sim", group, "info"),
                HasSubstr("      env_id (str): The env id of the sim (e.g., \"InvertedPendulum-v4\")\n"));
    const Outcome words = run(group, {"--help"});
    // Each command name must appear indented by two spaces, as in the command list of the group
    // help.
    for (const char* word : {"start", "logs", "stop", "status", "info", "mappings"})
        EXPECT_THAT(words.out, HasSubstr(std::string("  ") + word)) << word;
}

// The record's env list decides the setting. An entry holding IS_HISTORIAN_ENABLED=1 makes it
// true, even inside another variable's value as the third case shows. A value of 0, an empty list,
// a null env or no env key at all gives false.
TEST(SimContainerRendering, HistorianFlagIsAnEntryThatHoldsTheSetting) {
    struct Case {
        Json record;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {{{"env", {"PATH=/bin", "IS_HISTORIAN_ENABLED=1"}}}, true},
        {{{"env", {"IS_HISTORIAN_ENABLED=0"}}}, false},
        {{{"env", {"X=IS_HISTORIAN_ENABLED=1;more"}}}, true},
        {{{"env", Json::array()}}, false},
        {{{"env", nullptr}}, false},
        {Json::object(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(sim::_historian_enabled(c.record), c.enabled) << c.record.dump();
}

// Cells keep outside text literally: a name like "[red]sim-a" is printed with its brackets instead
// of being read as markup, and the historian boolean shows as True.
TEST(SimContainerRendering, StatusTableShowsOutsideTextAsItStands) {
    const std::vector<Json> rows = {{{"name", "[red]sim-a"},
                                     {"image", "tarvo/sim-a:2"},
                                     {"moniker", "localhost:40001"},
                                     {"ports", "127.0.0.1:40001->1337/tcp"},
                                     {"historian", true},
                                     {"version", "2"}}};
    // A width of 160 leaves room for every column, so the checks below see whole cell texts.
    tarvo_test::CapturedTerminal wide({.width = 160});
    wide.console.print(sim::_status_table(rows));
    const std::string table = wide.text();
    EXPECT_THAT(table, HasSubstr("Name"));
    EXPECT_THAT(table, HasSubstr("Historian Enabled"));
    EXPECT_THAT(table, HasSubstr("[red]sim-a"));
    EXPECT_THAT(table, HasSubstr("True"));
    EXPECT_THAT(table, HasSubstr("localhost:40001"));
    // Narrow, nothing is cut short.
    const std::string narrow = tarvo_test::rendered(sim::_status_table(rows));
    EXPECT_THAT(narrow, Not(HasSubstr("…")));
    // With no rows the table still prints its headers, Address among them, and no data.
    const std::string empty = tarvo_test::rendered(sim::_status_table({}));
    EXPECT_THAT(empty, HasSubstr("Address"));
    EXPECT_THAT(empty, Not(HasSubstr("True")));
}

// The report is markup: bold tags wrap each label, and outside text is escaped by doubling its
// opening bracket. So env id "[bold]x" becomes "[[bold]x", sensor name "[0]" becomes "[[0]", and
// the dumped shape [2] becomes [[2].
TEST(SimContainerRendering, InfoReportListsTheSensorsAfterItsHeading) {
    sim::SimInfo found{.address = "localhost:1337",
                       .env_id = "[bold]x",
                       .port_opened = true,
                       .channel_available = false,
                       .sensor_space = {{"type", "box"}, {"shape", {2}}},
                       .action_space = {{"type", "discrete"}, {"n", 2}},
                       .sensors = {{{"name", "[0]"}}, {{"name", "[1]"}}}};
    // Spaces are dumped as compact JSON and booleans read True and False. The first sensor follows
    // the four-space indent, while each later one starts its line with a tab.
    EXPECT_EQ(sim::_info_report(found),
              "\n    [bold]Simulator Info[/bold]\n    - [bold]Address: [/bold] localhost:1337"
              "\n    - [bold]Env ID: [/bold] [[bold]x"
              "\n    - [bold]Is Port Opened? [/bold] True"
              "\n    - [bold]Is Channel Available? [/bold] False"
              "\n\n    [bold]Space Info[/bold]\n    - [bold]Sensor Space: [/bold] {\"type\":\"box\",\"shape\":[[2]}"
              "\n    - [bold]Action Space: [/bold] {\"type\":\"discrete\",\"n\":2}"
              "\n\n    [bold]Sensors[/bold]\n    \tSensor(\"[[0]\", \"\")\n\tSensor(\"[[1]\", \"\")\n");
    // With no sensors the report ends right after the Sensors heading and its indent.
    found.sensors = Json::array();
    EXPECT_TRUE(sim::_info_report(found).ends_with("[bold]Sensors[/bold]\n    "));
}

// Each case fails in the command itself. info needs an address or a sim, mappings needs an image
// or an address, and an address must end in a numeric port after a colon.
TEST(SimContainerCommands, InfoAndMappingsNeedSomethingToLookAt) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {{"info"}, "Either address or sim must be provided"},
             {{"mappings"}, "Either image or address must be provided"},
             {{"mappings", "--address", "localhost"}, "expected host:port"},
             {{"mappings", "--address", "localhost:13x7"}, "expected host:port"},
         }) {
        const Outcome outcome = run_sim(c.args);
        // These exit with 1, not the 2 that the parse errors above give, and print nothing on
        // stdout.
        EXPECT_EQ(outcome.status, 1) << c.args.back();
        EXPECT_THAT(outcome.err, HasSubstr(c.error));
        EXPECT_EQ(outcome.out, "");
    }
}

// DOCKER_HOST points at a socket that does not exist, so listing the simulators fails. The failure
// becomes one error line naming the exception type, with no markup tags left in it, and the status
// stays 0.
TEST(SimContainerCommands, StatusOfAllShowsAFailureAsAnErrorLineAndEndsNormally) {
    tarvo_test::ScopedEnv env;
    env.set("DOCKER_HOST", "unix:///nonexistent/tarvo-engine.sock");
    const Outcome outcome = run_sim({"status", "--moniker"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, HasSubstr("Error (DockerException): "));
    EXPECT_THAT(outcome.err, Not(HasSubstr("[red]")));
}

// Through the terminal the report's bold tags are stripped, leaving two spaces after each label:
// "- Address:" plus the space inside the tag and the one after it. Sensor names print unescaped,
// as "[0]".
TEST(SimContainerCommands, InfoReportsTheServedSim) {
    tarvo_test::ServedReferenceSim served;
    const std::string address = served.address();
    const Outcome outcome = run_sim({"info", "--address", address.c_str(), "--env-id", "pm-v1"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("- Address:  " + address + "\n"));
    EXPECT_THAT(outcome.out, HasSubstr("- Env ID:  pm-v1\n"));
    EXPECT_THAT(outcome.out, HasSubstr("- Is Port Opened?  True\n"));
    EXPECT_THAT(outcome.out, HasSubstr("- Is Channel Available?  True\n"));
    EXPECT_THAT(outcome.out, HasSubstr("Sensors\n    \tSensor(\"[0]\", \"\")\n\tSensor(\"[1]\", \"\")\n"));
    // The env id given on the command line is the one the served simulator's caller recorded.
    EXPECT_EQ(served.sim().caller().env_id, "pm-v1");
}

// The reference simulator answering get_mappings() differently.
class MappingsSim : public reference_sim::ReferenceSim {
public:
    // Replaces only mappings(), so the spaces stay the reference simulator's own and the printed
    // spaces can be compared with sim.sensor_space() and sim.action_space().
    explicit MappingsSim(std::optional<Json> answer) : m_answer(std::move(answer)) {}
    std::optional<Json> mappings() const override { return m_answer; }

private:
    std::optional<Json> m_answer;
};

struct MappingsCase {
    const char* name;
    bool own;                    // the reference simulator's own answer
    std::optional<Json> answer;  // else this one; absent: the call is not offered
    // Whether the command is expected to warn and build the mappings from the spaces, instead of
    // printing the simulator's answer.
    bool falls_back;

    // Makes gtest print a failing parameter as its name rather than as its bytes.
    friend void PrintTo(const MappingsCase& c, std::ostream* out) { *out << c.name; }
};

class SimMappings : public testing::TestWithParam<MappingsCase> {};

TEST_P(SimMappings, PrintsTheAnswerOrTheSpacesConverted) {
    const MappingsCase& c = GetParam();
    reference_sim::ReferenceSim reference;
    MappingsSim other(c.answer);
    // Both objects live for the whole test, and `sim` binds to whichever one the case picks;
    // MappingsSim binds as a ReferenceSim because it derives from it.
    reference_sim::ReferenceSim& sim = c.own ? reference : other;
    // Port 0 lets the server take a free port; server.address() then reports the one taken.
    tarvo_core::networking::sim::server::SimServer server(sim, "127.0.0.1", 0);
    server.start();
    const Outcome outcome = run_sim({"mappings", "--address", server.address().c_str()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Json::parse throws if stdout holds anything besides the JSON, such as a warning.
    const Json printed = Json::parse(outcome.out);
    ASSERT_EQ(printed.size(), 2u) << outcome.out;
    EXPECT_EQ(printed.begin().key(), "action_space");
    EXPECT_EQ(printed["sensor_space"]["space"], sim.sensor_space().dump());
    EXPECT_EQ(printed["action_space"]["space"], sim.action_space().dump());
    // On fallback the warning goes to stderr, and the sensor mappings equal convert_space_to_json
    // of the sim's sensor space. Otherwise stderr stays empty and the reference simulator's own
    // names appear: velocity for sensor 1 and force for action 0.
    if (c.falls_back) {
        EXPECT_THAT(outcome.err, HasSubstr("Warning: sim get_mappings() failed ("));
        EXPECT_THAT(outcome.err, HasSubstr("mapped names (name_mapped) will be missing."));
        EXPECT_EQ(printed["sensor_space"]["mappings"],
                  tarvo_core::projects::space_util::convert_space_to_json(sim.sensor_space()));
    } else {
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(printed["sensor_space"]["mappings"][1]["name_mapped"], "velocity");
        EXPECT_EQ(printed["action_space"]["mappings"][0]["name_mapped"], "force");
    }
}

// Three answers: the reference simulator's own, a call not offered, and an answer lacking
// sensor_space; only the first is printed as given. The last lambda uses each case's name as its
// test name.
INSTANTIATE_TEST_SUITE_P(
    Answers, SimMappings,
    testing::Values(MappingsCase{"own", true, std::nullopt, false},
                    MappingsCase{"unoffered", false, std::nullopt, true},
                    MappingsCase{"no_sensor_space", false, Json{{"action_space", {{"space", "x"}, {"mappings", {}}}}},
                                 true}),
    [](const testing::TestParamInfo<MappingsCase>& param) { return std::string(param.param.name); });

TEST(SimContainerCommands, MappingsReachesABracketedIpv6Address) {
    reference_sim::ReferenceSim sim;
    // Held in an optional so it can be built inside the try and still be used after it; when ::1
    // cannot be bound, the test is skipped instead of failed.
    std::optional<tarvo_core::networking::sim::server::SimServer> server;
    try {
        server.emplace(sim, "::1", 0);
        server->start();
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    // The bracketed form "[::1]:<port>" is what the command must split into host and port.
    const std::string address = "[::1]:" + std::to_string(server->port());
    const Outcome outcome = run_sim({"mappings", "--address", address.c_str()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Index 1 of the reference simulator's action mappings is named brake.
    EXPECT_EQ(Json::parse(outcome.out)["action_space"]["mappings"][1]["name_mapped"], "brake");
}

}  // namespace
