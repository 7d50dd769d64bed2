// sim run and sim benchmark as their entries run them; serving until Ctrl-C
// and the scaffolded project are in tests/e2e/sim_local_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exits/interrupt.hpp"
#include "fakes/served_sims.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_core/networking/sim/project.hpp"

namespace {

namespace sim = tarvo_cli::cli::sim_commands;
using sim::Json;
using testing::HasSubstr;

// Leading and trailing spaces and a plus sign are accepted, and 0 through 65535 pass. Text that is
// not a whole base-10 number throws invalid_argument worded like Python's int(). A number outside
// the range, whether negative or too long for any integer, throws out_of_range.
TEST(SimRun, PortTextsConvertAsWholeNumbersOrFail) {
    struct Case {
        const char* text;
        int port;
    };
    for (const Case& c :
         {Case{"1337", 1337}, Case{" 42 ", 42}, Case{"+8080", 8080}, Case{"0", 0}, Case{"65535", 65535}})
        EXPECT_EQ(sim::_port(c.text), c.port) << c.text;

    for (const char* text : {"abc", "1.5", "", "0x10", "13 37"}) {
        try {
            sim::_port(text);
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), HasSubstr("invalid literal for int() with base 10: '")) << text;
        }
    }
    for (const char* text : {"65536", "-1", "99999999999999999999"})
        EXPECT_THROW(sim::_port(text), std::out_of_range) << text;
}

TEST(SimRun, EnvInitIsTheValueItSpells) {
    EXPECT_EQ(sim::_env_init("{}"), Json::object());
    EXPECT_EQ(sim::_env_init(R"({"name": "pump", "rate": 2.5, "ids": [1, 2], "limits": {"hi": 9}})"),
              Json::parse(R"({"name": "pump", "rate": 2.5, "ids": [1, 2], "limits": {"hi": 9}})"));
    EXPECT_ANY_THROW(sim::_env_init("{'single': 1}"));
    EXPECT_ANY_THROW(sim::_env_init(""));
}

// The bad port and the bad env-init both throw before the missing path is touched. Valid options
// with the same path throw SimProjectError, which shows the path is read only after both checks;
// nothing reaches stderr.
TEST(SimRun, BadPortOrEnvInitEndsTheCommandBeforeAnyProjectIsRead) {
    const tarvo_test::CapturedStandardStreams streams;
    // The path holds no project: reaching it would fail differently.
    EXPECT_THROW(sim::run({.path = "/nonexistent", .port = "x"}), std::invalid_argument);
    EXPECT_THROW(sim::run({.path = "/nonexistent", .env_init = "{"}), std::exception);
    EXPECT_THROW(sim::run({.path = "/nonexistent"}), tarvo_core::networking::sim::project::SimProjectError);
    EXPECT_EQ(streams.err(), "");
}

// A serve command exiting with status 3 is reported on one stderr line, and _run returns normally.
TEST(SimRun, AServeThatFailsIsLoggedAndEndsNormally) {
    auto project = tarvo_test::SimProjectDir::serving({"sh", "-c", "exit 3"});
    const tarvo_test::CapturedStandardStreams streams;
    EXPECT_NO_THROW(sim::_run(project.path(), "127.0.0.1", 0));
    EXPECT_EQ(streams.err(),
              "Unknown error: the sim's serve command ended with exit status 3, Gracefully stopping the server\n");
}

// The interrupt is requested before serving starts. _run answers it, logs one line and consumes
// the request, so interrupt_requested is false afterwards.
TEST(SimRun, CtrlCWhileServingIsLoggedOnceAndEndsNormally) {
    auto project = tarvo_test::SimProjectDir::serving({"sleep", "30"});
    const tarvo_test::CapturedStandardStreams streams;
    exits::request_interrupt();
    EXPECT_NO_THROW(sim::_run(project.path(), "127.0.0.1", 0));
    // Answered: nothing is left for the root application to end the run with.
    EXPECT_FALSE(exits::interrupt_requested());
    exits::clear_interrupt();
    EXPECT_EQ(streams.err(), "KeyboardInterrupt, Gracefully stopping the server\n");
}

TEST(SimBenchmark, MeasuresThePathBeforeTheAddressAndNeedsOne) {
    const tarvo_test::CapturedStandardStreams streams;
    try {
        sim::_benchmark(std::nullopt, std::nullopt);
        ADD_FAILURE() << "benchmarked nothing";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Either `path` or `address` must be provided");
    }
    // The address names nothing that serves: only the path can have been measured.
    sim::benchmark({.path = TARVO_REFERENCE_SIM_PROJECT, .address = "127.0.0.1:1", .samples = 50});
    EXPECT_THAT(streams.out(), testing::MatchesRegex("Samples per second: [0-9.e+]+\n"));
}

}  // namespace
