#pragma once

// Inside the `scenario` group: its console, the table of `list`, then each
// command's entry and twin. Building and editing a scenario belong to
// tarvo_cli::flows::scenario. Not for other groups.

#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "term/console.hpp"
#include "term/table.hpp"

namespace tarvo_cli::cli::scenario_commands {

// The group's console (standard output).
const term::Console& console();

// The scenarios in the platform's order: name, simulator, number of conditions, uuid, last update.
term::Table _scenario_table(const std::vector<tarvo_api::contract::records::Scenario>& scenarios,
                            const std::vector<tarvo_api::contract::records::Simulator>& simulators);

void list();
void _list();

void publish();
void _publish();

void edit();
void _edit();

}  // namespace tarvo_cli::cli::scenario_commands
