#pragma once

#include <string>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::debug_commands {

// Adds `debug` to the root application.
void register_commands(CLI::App& cli);

// `tarvo debug`: one log record per debug fact.
void debug();

// One fact's record: the name padded with blanks to 25 characters (a longer one stays whole), " : ", the value.
std::string _record(const std::string& key, const std::string& value);

}  // namespace tarvo_cli::cli::debug_commands
