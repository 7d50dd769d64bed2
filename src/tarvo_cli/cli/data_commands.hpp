#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::data_commands {

// The `data` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::data_commands
