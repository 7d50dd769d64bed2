#pragma once

namespace CLI {
class App;
}

namespace tarvo_cli::cli::debug_commands {

// Adds `debug` to the root application.
void register_commands(CLI::App& cli);

// `tarvo debug`: one log record per debug fact.
void debug();

}  // namespace tarvo_cli::cli::debug_commands
