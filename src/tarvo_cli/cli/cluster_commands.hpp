#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::cluster_commands {

// The `cluster` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::cluster_commands
