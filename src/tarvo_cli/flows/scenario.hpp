#pragma once

// Scenarios of a project and the simulators they run on: the label of a
// scenario's simulator, and the interactive building and editing of a
// scenario (its name, its simulator, and its conditions one by one).
//
// A condition sets one variable of the simulator, to a value or within a range:
//   {"variable": "speed", "value": 3.5}
//   {"variable": "speed", "min": 1, "max": 2}
// Conditions of other shapes (made elsewhere) are kept as they are unless the
// user changes or removes them.

#include <optional>
#include <string>
#include <vector>

#include "pytext/ordered_json.hpp"
#include "tarvo_api/contract/records.hpp"
#include "term/console.hpp"

namespace tarvo_cli::flows::scenario {

using Json = pytext::ordered_json;

// The text that names the simulator of `simulator_id` among `simulators`:
// its name, or the id itself when none of them has that id or the one found
// has no name (a scenario may outlive its simulator).
std::string simulator_label(const std::string& simulator_id,
                            const std::vector<tarvo_api::contract::records::Simulator>& simulators);

// Asks for a name, a simulator of the organization and the conditions, then
// publishes the new scenario to the project. An organization without
// simulators is an exits::Failure before anything is asked.
tarvo_api::contract::records::Scenario publish(const std::string& organization_id, const std::string& project_id);

// Asks again for the scenario's name, simulator and conditions, each starting
// from what it holds now, and saves it.
tarvo_api::contract::records::Scenario edit(const std::string& organization_id, const std::string& project_id,
                                            const std::string& scenario_id);

// ---- the pieces of the questions

// One line for a condition: "speed = 3.5", "speed from 1 to 2", or its JSON for another shape. Plain text.
std::string condition_label(const Json& condition);

// Asks for one condition, starting from `current` where it has a variable, a value or a range.
Json ask_condition(const term::Console& console, const Json& current = Json());

// Lets the user add, change and remove conditions until they choose `finish` ("Publish the scenario").
Json ask_conditions(const term::Console& console, Json conditions, const std::string& finish);

}  // namespace tarvo_cli::flows::scenario
