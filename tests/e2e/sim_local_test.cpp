// `tarvo sim new`, `sim run` and `sim benchmark` as a user runs them: a
// scaffolded project served until Ctrl-C, and the reference simulator measured.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "fakes/served_sims.hpp"
#include "support/tarvo_run.hpp"
#include "tarvo_core/networking/grpc.hpp"
#include "tarvo_core/networking/network_util.hpp"

namespace {

using tarvo_test::Sandbox;
using testing::HasSubstr;
namespace network_util = tarvo_core::networking::network_util;

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(SimLocal, ANewProjectServesUntilCtrlCAndLeavesNothingListening) {
    TARVO_REQUIRE_PRIVATE_NETWORK();
    const Sandbox sandbox;
    const auto created = sandbox.run({"sim", "new"}, {.input = "room\n\n\n"});
    ASSERT_EQ(created.status, 0) << created.err;
    ASSERT_TRUE(std::filesystem::is_regular_file(sandbox.home() / "room" / "serve.py"));

    const int port = network_util::get_free_port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // Ctrl-C once the sim answers, as a user presses it once it says it serves: its port takes connections
    // before its server starts, and before it has its own handler for Ctrl-C.
    const auto served = sandbox.run(
        {"sim", "run", "--path", "room", "-h", "127.0.0.1", "--port", std::to_string(port)}, {.interrupt_when = [&] {
            return tarvo_core::networking::grpc::is_channel_available(address, std::chrono::milliseconds(100));
        }});
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(count_of(served.err, "KeyboardInterrupt, Gracefully stopping the server\n"), 1) << served.err;
    EXPECT_THAT(served.out, HasSubstr("Serving on " + address));
    EXPECT_FALSE(network_util::is_port_opened(address, std::chrono::milliseconds(200)));
}

TEST(SimLocal, BenchmarkMeasuresARunningSimOrAProject) {
    TARVO_REQUIRE_PRIVATE_NETWORK();
    const tarvo_test::ServedReferenceSim served;
    const Sandbox sandbox;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sim", "benchmark", "-a", served.address(), "-s", "100"},
          {"sim", "benchmark", TARVO_REFERENCE_SIM_PROJECT, "--samples", "100"}}) {
        const auto r = sandbox.run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, testing::MatchesRegex("Samples per second: [0-9.e+]+\n")) << args.back();
    }
}

// A project that ends before it serves shows its last output whole: what
// follows a NUL byte too, the NUL shown as other control characters are.
TEST(SimLocal, BenchmarkOfAProjectThatEndsBeforeServingShowsItsLastOutput) {
    TARVO_REQUIRE_PRIVATE_NETWORK();
    const Sandbox sandbox;
    const auto project =
        tarvo_test::SimProjectDir::serving({"sh", "-c", "printf 'line1\\na\\0b\\nline3\\nTraceback: X\\n'; exit 1"});
    const auto r = sandbox.run({"sim", "benchmark", project.path().string(), "--samples", "10"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, testing::ContainsRegex("^Error: The sim at 'localhost:[0-9]+' is not serving: its process ended "
                                              "with exit status 1\n"));
    EXPECT_THAT(r.err, testing::EndsWith("exit status 1\nline1\na\\x00b\nline3\nTraceback: X\n"));
}

TEST(SimLocal, WrongValuesEndTheCommandBeforeAnythingStarts) {
    const Sandbox sandbox;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {{"sim", "run", "--port", "x"}, 1, "Error: invalid literal for int() with base 10: 'x'\n"},
        {{"sim", "run", "-e", "{nope"}, 1, "Error: "},
        {{"sim", "run", "-h"}, 2, "Error: Option '--host' requires an argument.\n"},
        {{"sim", "benchmark", "-s", "many"},
         2,
         "Error: Invalid value for '--samples': 'many' is not a valid integer.\n"},
        {{"sim", "benchmark"}, 1, "Error: Either `path` or `address` must be provided\n"},
        {{"sim", "new", "-n", "a/b", "-d", "d", "-l", "."}, 1, "Error: 'a/b' can't be the name of a sim"},
    };
    for (const Case& c : cases) {
        const auto r = sandbox.run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.error)) << c.args.back();
        EXPECT_THAT(r.err, testing::Not(HasSubstr("Gracefully stopping")));
    }
    // Nothing was made by the refused `new`.
    EXPECT_FALSE(std::filesystem::exists(sandbox.home() / "a"));
}

}  // namespace
