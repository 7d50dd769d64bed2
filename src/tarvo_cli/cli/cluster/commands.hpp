#pragma once

// The `cluster` command group: clustering a staged dataset on its compute
// node, listing the finished clusterings, training one simulator per cluster,
// turning a clustering into scenarios, and removing one from the node's cache.
//
// Each command is declared by a `declare_<word>` function that adds it, with
// its arguments, options and help, to a group table and calls the entry it is
// given once they parse; `cli()` declares each command whose entry exists, in
// the group's order. The entries live in cluster/<word>.cpp (cluster/internal.hpp).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tarvo_cli/cli/kit/group_heading.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::cluster_commands {

using OptionalText = std::optional<std::string>;

// The group word and its help line.
inline constexpr GroupHeading k_heading{"cluster", "Commands for clustering activities in datasets."};

// The `cluster` command table.
std::shared_ptr<CLI::App> cli();

// The create command's values as the command line gives them; the count stays
// text ("auto" or a whole number), read by the command itself.
struct CreateArgs {
    std::string ref;
    bool bounds = false;
    OptionalText n_clusters;
    OptionalText lens;
    OptionalText categorical_variable;
};
void declare_create(CLI::App& group, std::function<void(const CreateArgs& args)> entry);

void declare_list(CLI::App& group, std::function<void(const OptionalText& ref)> entry);

// The sims command's values; `gpu` is absent when neither --gpu nor --no-gpu was given.
struct SimsArgs {
    OptionalText name;
    std::optional<bool> gpu;
    OptionalText project;
    long long episodes = 20;
    bool report = true;
};
void declare_sims(CLI::App& group, std::function<void(const SimsArgs& args)> entry);

void declare_convert(CLI::App& group, std::function<void(const OptionalText& project)> entry);
void declare_delete(CLI::App& group, std::function<void(const std::string& ref)> entry);

}  // namespace tarvo_cli::cli::cluster_commands
