#pragma once

// The `sim` commands that manage and inspect simulator containers: start,
// logs, stop, status, info and mappings. Their declarations take the entry
// to call, so the table can be tested without an engine.

#include <functional>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::sim_commands {

using OptionalText = std::optional<std::string>;

void declare_start(
    CLI::App& group,
    std::function<void(const std::string& sim_container, bool enable_historian, bool stream, bool show_name)> entry);
void declare_logs(CLI::App& group, std::function<void(const std::string& sim_id, bool stream)> entry);
void declare_stop(CLI::App& group, std::function<void(const OptionalText& sim_id)> entry);
void declare_status(CLI::App& group, std::function<void(const OptionalText& sim_name, bool moniker)> entry);
void declare_info(
    CLI::App& group,
    std::function<void(const std::string& address, const std::string& name, const std::string& env_id)> entry);
void declare_mappings(CLI::App& group,
                      std::function<void(const OptionalText& image, const OptionalText& address)> entry);

// Attaches the six commands above with their entries, in the group's order.
void attach_container_commands(CLI::App& group);

}  // namespace tarvo_cli::cli::sim_commands
