#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::sim_commands {

// The `sim` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::sim_commands
