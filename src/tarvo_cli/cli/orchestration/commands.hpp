#pragma once

// The `orchestration` group: draw an orchestration, train one on this
// machine or as a platform job, and make a new orchestration project.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tarvo_cli/cli/kit/group_heading.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::orchestration_commands {

using OptionalText = std::optional<std::string>;

struct TrainArgs {
    OptionalText orchestration = std::nullopt;
    OptionalText orchestration_json = std::nullopt;
    bool platform = false;
    OptionalText cfg = std::nullopt;
};

struct NewArgs {
    std::string name;
    OptionalText type = std::nullopt;
    std::string location;
};

// The group word and its help line.
inline constexpr GroupHeading k_heading{"orchestration", ""};

// The `orchestration` command table.
std::shared_ptr<CLI::App> cli();

void declare_visualize(CLI::App& group, std::function<void(const std::string& json_path)> entry);
void declare_train(CLI::App& group, std::function<void(const TrainArgs& args)> entry);
void declare_new(CLI::App& group, std::function<void(const NewArgs& args)> entry);

// Entries.
void visualize(const std::string& json_path);
void train(const TrainArgs& args);
void new_(const NewArgs& args);

}  // namespace tarvo_cli::cli::orchestration_commands
