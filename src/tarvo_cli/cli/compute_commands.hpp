#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::compute_commands {

// The `compute` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::compute_commands
