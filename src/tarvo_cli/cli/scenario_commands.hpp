#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::scenario_commands {

// The `scenario` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::scenario_commands
