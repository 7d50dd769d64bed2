#pragma once

// Inside the `sim` group: each command's entry, `_twin` and the pieces its
// tests reach, in the order of the group. Each command is implemented in its
// own sim_<word>.cpp; the consoles in sim_internal.cpp. Not for other groups.

#include <filesystem>
#include <optional>
#include <string>

#include <vector>

#include <nlohmann/json.hpp>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/sim_commands.hpp"

namespace tarvo_cli::cli::sim_commands {

using Json = nlohmann::ordered_json;

// The name the group's loggers go by.
inline constexpr const char* k_logger_name = "tarvo_cli.cli.sim_commands";

// ---- benchmark

void benchmark(const BenchmarkArgs& args);
// Prints the samples per second of the project at `path`, else of the sim at
// `address`. Throws std::invalid_argument when neither is given.
void _benchmark(const OptionalText& path, const OptionalText& address, long long samples = 1000);

// ---- new (a keyword)

void new_(const NewArgs& args);

// ---- run

void run(const RunArgs& args);
// Serves the project at `path` until it ends or Ctrl-C, then stops it once.
void _run(const std::filesystem::path& path = "./", const std::string& host = "0.0.0.0", int port = 1337,
          const Json& env_init = Json::object());
// The --port text as a port number, with the conversion's error for anything else.
int _port(const std::string& text);
// The --env-init text as the value it spells.
Json _env_init(const std::string& text);

// ---- start, logs, stop, status, info, mappings: with the container commands

using tarvo_api::contract::records::Dataset;
using tarvo_api::contract::records::Simulator;
using tarvo_api::nocode::APINoCode;

// ---- train (sim_train.cpp)

void train(const TrainArgs& args);
void _train(const std::string& ref, const OptionalText& name, std::optional<bool> gpu);
// Submits "sim_train" (asking for the name when none is given, and whether to
// train already-trained data again) and waits for it: the job's result.
Json _train_sim(const APINoCode& api, const std::string& org_id, const Dataset& dataset, const OptionalText& name,
                bool gpu);

// ---- score (sim_score.cpp)

void score();
void _score();
// The organization's one trained data-driven sim named or identified by `ref`,
// else the one picked; none, no match or several end the command (status 1).
Simulator _pick_ddm_sim(const APINoCode& api, const std::string& org_id, const OptionalText& ref = std::nullopt);

// ---- analyze (sim_analyze.cpp)

void analyze(const AnalyzeArgs& args);
// The episode indices of --episodes, each once, in their first order; absent
// for none or blanks. A usage error for anything but comma-separated whole numbers.
std::optional<std::vector<long long>> _parse_episodes(const OptionalText& raw);

struct AnalyzeOptions {
    bool all_episodes = false;
    std::string compute = "missing";  // "none": only read what is analyzed
    bool reset = false;
    OptionalText export_;
    bool as_json = false;
};
void _analyze(const std::string& ref, const OptionalText& sim_ref, const std::vector<long long>& episodes,
              const AnalyzeOptions& options);

// Downloads each episode's trace into `export_dir` as episode_NNNNNN.csv; an
// episode the node refuses costs a yellow line.
void _export_traces(const std::string& dataset_uuid, const std::string& simulator_id,
                    const std::vector<long long>& episodes, const std::filesystem::path& export_dir);

// The "note" cell of one sensor of the analysis view (possibly empty).
std::string _sensor_note(const Json& stats);
// The analysis view of a "sim_analyze" result.
void _render_analysis(const Json& result, const std::string& sim_name, const std::string& dataset_name);

}  // namespace tarvo_cli::cli::sim_commands
