#pragma once

// The `sim` command group: scaffolding, serving, benchmarking, validating and
// publishing simulators, simulator containers, the platform's simulators, and
// data-driven simulators trained, scored and analysed on the compute node.
//
// Each command is declared by a `declare_<word>` function that adds it, with
// its arguments, options and help, to a group table and calls the entry it is
// given once they parse; `cli()` attaches each command whose entry exists, in
// the group's order. The entries live in sim/<word>.cpp (sim/internal.hpp).
// Help in this group is `--help` only: `-h` of `run` is its `--host`.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tarvo_cli/cli/kit/group_heading.hpp"
#include "tarvo_cli/platform/interactive.hpp"
#include "tarvo_cli/platform/render.hpp"
#include "tarvo_cli/platform/sim_questions.hpp"

namespace CLI {
class App;
}

namespace term {
class Console;
}

namespace tarvo_cli::cli::sim_commands {

using OptionalText = std::optional<std::string>;

// The group word and its help line.
inline constexpr GroupHeading k_heading{"sim", ""};

// The `sim` command table.
std::shared_ptr<CLI::App> cli();

// The group's consoles: its output (standard output) and its errors, warnings
// and report paths (standard error).
const term::Console& console();
const term::Console& console_err();

// The most analysed episodes for which the analysis view prints its table by episode.
inline constexpr int k_max_episode_rows = 20;

// What the group's commands use of the dataset layer, under the group's own names.
inline constexpr auto* _fmt_num = &platform::render::fmt_num;
inline constexpr auto* _fmt_mape = &platform::render::fmt_mape;
inline constexpr auto* _prompt_gpu = &platform::sim_questions::prompt_gpu;
inline constexpr auto* select_one = &platform::interactive::select_one;

// ---- the commands, in the group's order, with their values as the command line gives them

struct ValidateArgs {
    OptionalText path;
    OptionalText path_option;
    OptionalText address;
    bool is_docker = true;
    std::string env_init = "{}";
    OptionalText log_file;
    std::optional<long long> steps;
};
void declare_validate(CLI::App& group, std::function<void(const ValidateArgs& args)> entry);

struct BenchmarkArgs {
    OptionalText path;
    OptionalText path_option;
    OptionalText address;
    long long samples = 1000;
};
void declare_benchmark(CLI::App& group, std::function<void(const BenchmarkArgs& args)> entry);

// Name, description and location are asked for when the command line does not give them.
struct NewArgs {
    std::string name;
    std::string description;
    std::string location;
    bool is_docker = false;
};
void declare_new(CLI::App& group, std::function<void(const NewArgs& args)> entry);

// `port` stays text: the entry converts it.
struct RunArgs {
    std::string path = "./";
    OptionalText path_option;
    std::string host = "0.0.0.0";
    std::string port = "1337";
    std::string env_init = "{}";
};
void declare_run(CLI::App& group, std::function<void(const RunArgs& args)> entry);

struct PublishArgs {
    std::string path = "./";
    OptionalText path_option;
    OptionalText dataset;
    long long episodes = 20;
    OptionalText project;
    std::string env_init = "{}";
};
void declare_publish(CLI::App& group, std::function<void(const PublishArgs& args)> entry);

void declare_assign(CLI::App& group, std::function<void()> entry);
void declare_list(CLI::App& group, std::function<void(bool local)> entry);
void declare_retrieve(CLI::App& group, std::function<void()> entry);

// ---- start, logs, stop, status, info, mappings: declared with the container commands

struct TrainArgs {
    std::string ref;
    OptionalText name;
    std::optional<bool> gpu;  // unset: asked
};
void declare_train(CLI::App& group, std::function<void(const TrainArgs& args)> entry);

void declare_score(CLI::App& group, std::function<void()> entry);

struct AnalyzeArgs {
    std::string ref;
    OptionalText sim;
    OptionalText episodes;  // unsplit
    bool all_episodes = false;
    bool cached_only = false;
    bool reset = false;
    OptionalText export_;  // `export` is a keyword
    bool as_json = false;
};
void declare_analyze(CLI::App& group, std::function<void(const AnalyzeArgs& args)> entry);

}  // namespace tarvo_cli::cli::sim_commands
