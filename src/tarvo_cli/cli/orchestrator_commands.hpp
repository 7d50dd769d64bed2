#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::orchestrator_commands {

// The `orchestrator` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::orchestrator_commands
