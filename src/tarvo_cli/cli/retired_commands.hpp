#pragma once

namespace CLI {
class App;
}

namespace tarvo_cli::cli::retired_commands {

// Adds the hidden commands that answer retired command words.
void register_deprecated(CLI::App& cli);

}  // namespace tarvo_cli::cli::retired_commands
