#pragma once

#include <memory>

#include "tarvo_cli/cli/kit/group_heading.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::perceptor_commands {

// The group word and its help line.
inline constexpr GroupHeading k_heading{"perceptor", ""};

// The `perceptor` command table.
std::shared_ptr<CLI::App> cli();

}  // namespace tarvo_cli::cli::perceptor_commands
