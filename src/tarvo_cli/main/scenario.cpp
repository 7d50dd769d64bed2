/*
 * Picks the text that names a simulator: the first simulator with a matching id gives its name,
 * and otherwise the id itself is used.
 */
#include "tarvo_cli/main/scenario.hpp"

#include <algorithm>

namespace tarvo_cli::main::scenario {

std::string simulator_label(const std::string& simulator_id,
                            const std::vector<tarvo_api::contract::records::Simulator>& simulators) {
    const auto found =
        std::find_if(simulators.begin(), simulators.end(),
                     [&](const tarvo_api::contract::records::Simulator& sim) { return sim.id == simulator_id; });
    // An unknown id, or a match whose name is empty, falls back to the id.
    if (found == simulators.end() || found->name.empty()) return simulator_id;
    return found->name;
}

}  // namespace tarvo_cli::main::scenario
