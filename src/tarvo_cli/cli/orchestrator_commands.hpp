#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tarvo_cli/cli/plugin_internal.hpp"
#include "tarvo_cli/cli/group_heading.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::orchestrator_commands {

// The group word and its help line.
inline constexpr GroupHeading k_heading{"orchestrator", ""};

// The `orchestrator` command table.
std::shared_ptr<CLI::App> cli();

void declare_new(CLI::App& group, std::function<void(const plugin_internal::NewArgs& args)> entry);
void declare_validate(CLI::App& group, std::function<void(const std::string& path)> entry);
void declare_publish(CLI::App& group, std::function<void(const std::string& path)> entry);
void declare_list(CLI::App& group, std::function<void()> entry);
void declare_delete(CLI::App& group, std::function<void()> entry);

// `orchestrator new`: the type from --type or the menu, then the project.
void new_(const plugin_internal::NewArgs& args);
// `orchestrator validate`: the folder's checks; status 1 when invalid.
void validate(const std::string& path);
// `orchestrator list`: a project's orchestrators.
void list();
// `orchestrator delete`: one orchestrator, picked.
void delete_();

// `orchestrator publish`: the folder packed and uploaded into a project, picked.
void publish(const std::string& path);

}  // namespace tarvo_cli::cli::orchestrator_commands
