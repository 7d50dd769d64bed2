/*
 * Tests sim_server_util against served fakes: benchmark given either the address of a running sim
 * or a project folder it starts and stops, the error raised when a project's serve command ends,
 * the growing pause between serving probes, and check_serving waiting for a server that starts
 * late. The fakes ServedReferenceSim, SimProjectDir and RefusingPort supply the sims and ports
 * that the calls probe.
 */
#include "tarvo_core/networking/sim/sim_server_util.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "fakes/served_sims.hpp"
#include "support/refusing_port.hpp"

namespace {

using namespace tarvo_core::networking::sim;
using Json = tarvo_core::networking::sim::Json;

TEST(Benchmark, MeasuresARunningSimByAddress) {
    tarvo_test::ServedReferenceSim served(Json{{"max_steps", 7}});  // several episodes end on the way
    // Only a positive result is checked, not its size.
    EXPECT_GT(sim_server_util::benchmark(served.address(), 50), 0.0);
}

TEST(Benchmark, StartsAProjectForTheRunAndStopsIt) {
    // TARVO_REFERENCE_SIM_PROJECT is a project path, not an address, so benchmark must start the
    // project's server for the run.
    EXPECT_GT(sim_server_util::benchmark(TARVO_REFERENCE_SIM_PROJECT, 50), 0.0);
}

TEST(Benchmark, AProjectThatCannotServeFailsWithItsOutput) {
    // The serve command writes to stderr and exits with status 1, so the error must carry both the
    // exit status and that output, joined by a newline.
    auto project = tarvo_test::SimProjectDir::serving({"sh", "-c", "echo missing dependency >&2; exit 1"});
    try {
        sim_server_util::benchmark(project.path().string(), 10);
        // Reached only if benchmark returned instead of throwing.
        FAIL() << "no failure";
    } catch (const sim_server_util::NotServingError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("is not serving: its process ended with exit status 1\nmissing dependency"),
                  std::string::npos)
            << text;
    }
}

TEST(CheckServing, ProbesAfterPausesThatStartShortAndGrowToACap) {
    // Each pair is a count of failed probes and the pause expected after it: 2 ms doubled per
    // failure (0 gives 2, 4 gives 32), held at 50 ms from 5 on, where doubling would give 64, and
    // a count as large as 1000 must still give 50.
    const std::pair<int, int> pauses_ms[] = {{0, 2},  {1, 4},  {2, 8},   {3, 16},   {4, 32},
                                             {5, 50}, {6, 50}, {40, 50}, {1000, 50}};
    for (const auto& [failed, pause] : pauses_ms)
        EXPECT_EQ(sim_server_util::probe_pause(failed), std::chrono::milliseconds(pause)) << failed << " failed";
}

// Probes that found nothing listening do not keep the next ones from finding
// the sim. Its port is held until it serves, never free for another to take.
TEST(CheckServing, FindsASimThatStartsServingWhileItWaits) {
    // The port refuses connections until a server listens on it.
    const auto port = tarvo_test::RefusingPort::until_a_server_listens();
    std::optional<tarvo_test::ServedReferenceSim> served;
    std::thread late([&] {
        // The 300 ms delay makes several probes fail before the sim listens.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        served.emplace(Json::object(), port.port());
    });
    // check_serving must keep probing past the refused attempts and return once the late sim
    // listens.
    EXPECT_NO_THROW(sim_server_util::check_serving(port.address(), 30));
    late.join();
    // The sim that answered is the one served on the held port.
    EXPECT_EQ(served->address(), port.address());
}

TEST(CheckServing, RefusesAMalformedAddress) {
    // An address without a port is refused with invalid_argument.
    EXPECT_THROW(sim_server_util::check_serving("localhost", 1), std::invalid_argument);
}

}  // namespace
