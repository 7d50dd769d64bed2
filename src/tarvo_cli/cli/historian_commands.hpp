#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::historian_commands {

// The `historian` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::historian_commands
