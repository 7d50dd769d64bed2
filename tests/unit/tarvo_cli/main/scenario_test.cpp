/*
 * Tests simulator_label: it gives the simulator's name when the id is listed with a non-empty
 * name, and the id itself otherwise, including for an unknown id, an empty id and an empty list.
 */
#include "tarvo_cli/main/scenario.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_api::contract::records::Simulator;
using tarvo_cli::main::scenario::simulator_label;

TEST(SimulatorLabel, NamesTheSimulatorOrFallsBackToItsId) {
    const std::vector<Simulator> sims{{.id = "s-1", .name = "cartpole"}, {.id = "s-2", .name = ""}};
    const struct {
        const char* id;
        const char* label;
    } cases[] = {{"s-1", "cartpole"}, {"s-2", "s-2"}, {"gone", "gone"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(simulator_label(c.id, sims), c.label) << c.id;
    EXPECT_EQ(simulator_label("s-1", {}), "s-1");
}

}  // namespace
