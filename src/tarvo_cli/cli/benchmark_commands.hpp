#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::benchmark_commands {

// The `benchmark` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::benchmark_commands
