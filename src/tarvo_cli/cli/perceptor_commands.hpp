#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::perceptor_commands {

// The `perceptor` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::perceptor_commands
