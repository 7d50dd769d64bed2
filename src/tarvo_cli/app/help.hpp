#pragma once

// Help screens and usage lines of the command tables.

#include <string>

namespace CLI {
class App;
}

namespace tarvo_cli::app {

// "tarvo data stage": the words that reach this command.
std::string command_path(const CLI::App& app);

// "Usage: tarvo data stage [OPTIONS] PATH"
std::string usage_line(const CLI::App& app);

// The whole help screen, laid out for `width` cells.
std::string help_screen(const CLI::App& app, int width);

}  // namespace tarvo_cli::app
