#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::agent_commands {

// The `agent` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::agent_commands
