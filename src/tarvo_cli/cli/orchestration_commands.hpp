#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::orchestration_commands {

// The `orchestration` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::orchestration_commands
