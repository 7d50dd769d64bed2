#pragma once

// The `guidance` group: `new` scaffolds a guidance item folder, `publish`
// checks its manifest and publishes it to a project's guidance library,
// `list` shows a project's items.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tarvo_cli/cli/kit/group_heading.hpp"
#include "tarvo_cli/cli/kit/option_values.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::guidance_commands {

// The group word and its help line.
inline constexpr GroupHeading k_heading{"guidance", ""};

// The `guidance` command table.
std::shared_ptr<CLI::App> cli();

void declare_new(
    CLI::App& group,
    std::function<void(const std::string& name, const std::string& type, const std::string& location)> entry);
void declare_publish(CLI::App& group,
                     std::function<void(const std::string& path, const OptionalText& path_option)> entry);
void declare_list(CLI::App& group, std::function<void()> entry);

}  // namespace tarvo_cli::cli::guidance_commands
