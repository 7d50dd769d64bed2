#pragma once

// Scenarios of a project and the simulators they run on.

#include <string>
#include <vector>

#include "tarvo_api/contract/records.hpp"

namespace tarvo_cli::main::scenario {

// The text that names the simulator of `simulator_id` among `simulators`:
// its name, or the id itself when none of them has that id or the one found
// has no name (a scenario may outlive its simulator).
std::string simulator_label(const std::string& simulator_id,
                            const std::vector<tarvo_api::contract::records::Simulator>& simulators);

}  // namespace tarvo_cli::main::scenario
