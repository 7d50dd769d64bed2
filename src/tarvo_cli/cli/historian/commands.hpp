#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tarvo_cli/cli/kit/group_heading.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::historian_commands {

// The group word and its help line.
inline constexpr GroupHeading k_heading{"historian", ""};

// The `historian` command table: clean, stop, status, start.
std::shared_ptr<CLI::App> cli();

void declare_clean(CLI::App& group, std::function<void()> entry);
void declare_stop(CLI::App& group, std::function<void()> entry);
void declare_status(
    CLI::App& group,
    std::function<void(bool moniker_historian, bool moniker_emqx, bool is_docker_host, bool return_str)> entry);
void declare_start(CLI::App& group, std::function<void(const std::optional<std::string>& output_path)> entry);

}  // namespace tarvo_cli::cli::historian_commands
