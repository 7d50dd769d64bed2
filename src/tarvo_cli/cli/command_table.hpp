#pragma once

// Building blocks shared by the command group modules.

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

namespace tarvo_cli::cli {

// A new, empty command table for the group word `name`.
std::shared_ptr<CLI::App> make_group(const std::string& name, const std::string& help = "");

// A group needs a command word after it; given none, it shows its help.
bool is_group(const CLI::App& app);

}  // namespace tarvo_cli::cli
