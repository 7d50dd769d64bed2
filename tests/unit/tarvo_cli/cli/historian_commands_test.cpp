// The `historian` table and its rendering; the commands themselves run on the
// real engine (tests/engine/tarvo_cli/historian_benchmark_test.cpp).

#include "tarvo_cli/cli/historian/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "support/command_runner.hpp"
#include "tarvo_cli/cli/historian/internal.hpp"

namespace {

namespace historian = tarvo_cli::cli::historian_commands;
using historian::Json;
using testing::HasSubstr;

// Group help must list the words in the order clean, stop, status, start. This is checked by the
// positions of the two-space-padded names in the output.
TEST(HistorianCommands, WordsInOrderWithTheirHelp) {
    const auto words = tarvo_test::run_group(historian::cli(), {"--help"});
    const std::size_t clean = words.out.find("  clean  "), stop = words.out.find("  stop  "),
                      status = words.out.find("  status  "), start = words.out.find("  start  ");
    ASSERT_NE(clean, std::string::npos) << words.out;
    EXPECT_LT(clean, stop);
    EXPECT_LT(stop, status);
    EXPECT_LT(status, start);
    EXPECT_THAT(words.out, HasSubstr("Cleanup the resources used by the historian"));

    // This entry accepts any arguments and does nothing; it exists only so commands can be
    // declared for help rendering.
    const auto none = [](auto&&...) {};
    const auto declare = [&](CLI::App& group) {
        historian::declare_clean(group, none);
        historian::declare_stop(group, none);
        historian::declare_status(group, none);
        historian::declare_start(group, none);
    };
    // The status help must show the docstring's Args section verbatim, with each flag as a --x /
    // --no-x pair and its default.
    EXPECT_EQ(tarvo_test::command_help("historian", declare, "status"),
              "Usage: tarvo historian status [OPTIONS]\n\n"
              "  View the status of the running containers and the ports they are using\n\n"
              "  Args:\n"
              "      moniker_historian (bool, optional): Whether to show the moniker of the historian. Defaults to "
              "False.\n"
              "      moniker_emqx (bool, optional): Whether to show the moniker of the emqx container. Defaults to "
              "False.\n"
              "      is_docker_host (bool, optional): Whether to show the docker host or system host to connect. "
              "Defaults to False.\n\n"
              "Options:\n"
              "  --moniker-historian / --no-moniker-historian\n"
              "                                  [default: no-moniker-historian]\n"
              "  --moniker-emqx / --no-moniker-emqx\n"
              "                                  [default: no-moniker-emqx]\n"
              "  --is-docker-host / --no-is-docker-host\n"
              "                                  [default: no-is-docker-host]\n"
              "  --return-str / --no-return-str  [default: no-return-str]\n"
              "  --help                          Show this message and exit.\n");
    // start has a single text option and no flags.
    EXPECT_EQ(tarvo_test::command_help("historian", declare, "start"),
              "Usage: tarvo historian start [OPTIONS]\n\n"
              "  Start the Historian\n\n"
              "Options:\n"
              "  --output-path TEXT\n"
              "  --help              Show this message and exit.\n");
    EXPECT_THAT(tarvo_test::command_help("historian", declare, "stop"), HasSubstr("  Stop the Historian\n"));
}

// Flags default to false, and the later of --moniker-emqx and --no-moniker-emqx wins. start with
// no option passes nullopt, while an empty --output-path passes an empty string.
TEST(HistorianCommands, OptionsReachTheEntriesAsGiven) {
    std::vector<std::tuple<bool, bool, bool, bool>> statuses;
    std::vector<std::tuple<std::optional<std::string>>> starts;
    const auto declare = [&](CLI::App& group) {
        historian::declare_status(group, tarvo_cli::cli::recording_entry(statuses));
        historian::declare_start(group, tarvo_cli::cli::recording_entry(starts));
    };
    struct Case {
        std::vector<const char*> args;
        std::tuple<bool, bool, bool, bool> values;
    };
    const std::vector<Case> cases = {
        {{"status"}, {false, false, false, false}},
        {{"status", "--moniker-historian", "--moniker-emqx", "--is-docker-host", "--return-str"},
         {true, true, true, true}},
        {{"status", "--moniker-emqx", "--no-moniker-emqx", "--return-str"}, {false, false, false, true}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(tarvo_test::run_commands("historian", declare, c.args).status, 0);
        // statuses.back() holds the values of the run just made. The argument count tells the
        // cases apart in a failure message.
        EXPECT_EQ(statuses.back(), c.values) << c.args.size();
    }
    ASSERT_EQ(tarvo_test::run_commands("historian", declare, {"start"}).status, 0);
    ASSERT_EQ(tarvo_test::run_commands("historian", declare, {"start", "--output-path", ""}).status, 0);
    EXPECT_EQ(starts, (std::vector<std::tuple<std::optional<std::string>>>{{std::nullopt}, {std::string()}}));
}

// The table has two fixed rows, EMQX and Historian, with their container names. The EMQX row shows
// its moniker as connection details. The Historian row shows historian_output instead, and its
// moniker never appears. Text from the engine, bracket markup included, is printed as it stands.
TEST(HistorianRendering, TheTableHasTheTwoFixedRowsAndShowsEngineTextAsItStands) {
    const Json emqx = {{"status", "running"}, {"moniker", "[b]10.88.0.2:1883"}, {"ports", "1883/tcp -> 4711"}};
    const Json sink = {{"status", "exited"}, {"historian_output", "/tmp/out"}, {"moniker", "unused"}};
    const std::string table = tarvo_test::rendered(historian::_status_table(emqx, sink));
    for (const char* expected :
         {"Service", "Container Name", "Status", "Connection Details", "Ports", "EMQX", "emqx", "running",
          "[b]10.88.0.2:1883", "1883/tcp -> 4711", "Historian", "historian", "exited", "/tmp/out"})
        EXPECT_THAT(table, HasSubstr(expected)) << table;
    EXPECT_THAT(table, testing::Not(HasSubstr("unused")));

    // Absent values leave their cells empty: the rows still stand.
    const std::string empty = tarvo_test::rendered(historian::_status_table(Json::object(), Json::object()));
    EXPECT_THAT(empty, HasSubstr("EMQX")) << empty;
    EXPECT_THAT(empty, HasSubstr("Historian")) << empty;
}

}  // namespace
