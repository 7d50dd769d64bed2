#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::guidance_commands {

// The `guidance` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::guidance_commands
