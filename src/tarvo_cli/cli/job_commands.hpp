#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::job_commands {

// The `job` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::job_commands
