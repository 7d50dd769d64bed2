#include "tarvo_core/networking/sim/sim_server_util.hpp"

#include <gtest/gtest.h>

#include "fakes/served_sims.hpp"

namespace {

using namespace tarvo_core::networking::sim;
using Json = tarvo_core::networking::sim::Json;

TEST(Benchmark, MeasuresARunningSimByAddress) {
    tarvo_test::ServedReferenceSim served(Json{{"max_steps", 7}});  // several episodes end on the way
    EXPECT_GT(sim_server_util::benchmark(served.address(), 50), 0.0);
}

TEST(Benchmark, StartsAProjectForTheRunAndStopsIt) {
    EXPECT_GT(sim_server_util::benchmark(TARVO_REFERENCE_SIM_PROJECT, 50), 0.0);
}

TEST(Benchmark, AProjectThatCannotServeFailsWithItsOutput) {
    auto project = tarvo_test::SimProjectDir::serving({"sh", "-c", "echo missing dependency >&2; exit 1"});
    try {
        sim_server_util::benchmark(project.path().string(), 10);
        FAIL() << "no failure";
    } catch (const sim_server_util::NotServingError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("is not serving: its process ended with exit status 1\nmissing dependency"),
                  std::string::npos)
            << text;
    }
}

TEST(CheckServing, RefusesAMalformedAddress) {
    EXPECT_THROW(sim_server_util::check_serving("localhost", 1), std::invalid_argument);
}

}  // namespace
