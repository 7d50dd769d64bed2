#pragma once

// The `data` command group: staging a CSV as a dataset on the local compute
// node, listing and unstaging datasets, and the analysis commands that run
// on a staged dataset.
//
// Each command is declared by a `declare_<word>` function that adds it, with
// its arguments, options and help, to a group table and calls the entry it is
// given once they parse; `cli()` declares all eight with their entries, each
// of which lives in its own data/<word>.cpp (data/internal.hpp).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvo_cli/cli/kit/group_heading.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::data_commands {

using Path = std::filesystem::path;
using OptionalText = std::optional<std::string>;

// The group word and its help line.
inline constexpr GroupHeading k_heading{"data", "Commands for staging and inspecting datasets."};

// The `data` command table.
std::shared_ptr<CLI::App> cli();

void declare_stage(CLI::App& group, std::function<void(const Path& path, const OptionalText& name)> entry);
void declare_list(CLI::App& group, std::function<void()> entry);
void declare_unstage(CLI::App& group, std::function<void(const std::string& ref)> entry);
void declare_score(CLI::App& group, std::function<void(const std::string& ref)> entry);
void declare_stats(CLI::App& group, std::function<void(const std::string& ref, const OptionalText& metrics)> entry);
void declare_suggest(CLI::App& group, std::function<void(const std::string& ref)> entry);

// The prune command's values as the command line gives them; absent options stay absent.
struct PruneArgs {
    std::string ref;
    std::optional<long long> window;
    std::optional<double> threshold;
    std::optional<double> keep;
    OptionalText name;
    OptionalText columns;  // unsplit
};
void declare_prune(CLI::App& group, std::function<void(const PruneArgs& args)> entry);

// The split command's values; `when` and `remove` keep the order given.
struct SplitArgs {
    std::string ref;
    std::optional<std::vector<std::string>> when;
    std::optional<std::vector<long long>> remove;
    bool list_rules = false;
    OptionalText name;
};
void declare_split(CLI::App& group, std::function<void(const SplitArgs& args)> entry);

}  // namespace tarvo_cli::cli::data_commands
