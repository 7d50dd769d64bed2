#pragma once

namespace CLI {
class App;
}

namespace tarvo_cli::cli::auth_commands {

// Adds this module's root-level commands to the root application.
void register_commands(CLI::App& cli);

}  // namespace tarvo_cli::cli::auth_commands
