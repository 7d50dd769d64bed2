#pragma once

// Inside the `sim` group: each command's entry, `_twin` and the pieces its
// tests reach, in the order of the group. Each command is implemented in its
// own sim/<word>.cpp; the consoles in sim/internal.cpp. Not for other groups.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pytext/ordered_json.hpp"
#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/sim/commands.hpp"
#include "tarvo_cli/flows/sim_validation.hpp"
#include "tarvo_cli/flows/sim_validator.hpp"
#include "term/table.hpp"

namespace tarvo_cli::cli::sim_commands {

using Json = pytext::ordered_json;

// The name the group's loggers go by.
inline constexpr const char* k_logger_name = "tarvo_cli.cli.sim_commands";

// ---- validate

void validate(const ValidateArgs& args);
// Checks the files of the folder `path` and validates the simulator there
// (in a container when `is_docker`, else as a local process), or the one
// serving at `address`; fills the report and prints the outcome.
void _validate(const OptionalText& path, const OptionalText& address, bool is_docker,
               const flows::sim::ValidationOptions& options, flows::sim_validation::SimValidationReport& report);
// Runs the validation; on Ctrl-C what it started is stopped on the way out,
// and the interrupt, not a failure of that clean-up, leaves this call.
void _run_cleaning_up_on_interrupt(const std::function<void()>& validation);
// Writes the report and says where, or warns that it could not; never throws.
void _write_report(const flows::sim_validation::SimValidationReport& report, const OptionalText& log_file);
// The rollout line, the checks passed, the summary of the checks with issues
// and the verdict. Throws when a check's result lacks "issues", or
// "is_blocking" beside issues.
void _print_results(const std::optional<bool>& is_success, const Json& issues);
// How far the rollout ran; nothing without a rollout or its statistics.
void _print_rollout(const Json& rollout);
// Looks for warnings in the logs the validation gathered, keeps them in the
// report and prints them; a failed search is a yellow line, never an error.
void _add_log_warnings(flows::sim_validation::SimValidationReport& report, const std::string& path);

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

// ---- publish

void publish(const PublishArgs& args);
// Packs the project at `path` and uploads it as a new build of the
// organization's sim of the project's name (made when there is none); with
// `dataset`, then makes the build's simulation report against that dataset.
void _publish(const std::filesystem::path& path, const OptionalText& dataset = std::nullopt, long long episodes = 20,
              const OptionalText& project = std::nullopt, const Json& env_init = Json::object());
// The --env-init text as a JSON object; anything else is the usage error on --env-init.
Json _env_init_object(const std::string& text);
// The type a build of a project of `plugin_type` is sent as.
std::string _sim_type(const std::string& plugin_type);

// ---- assign

void assign();
// Adds the sims the user ticks to the project the user picks.
void _assign();
// How a sim is offered: its name (or "unnamed"), its id, and the sim it is a cluster of.
std::string _assign_label(const tarvo_api::contract::records::Simulator& sim,
                          const std::vector<tarvo_api::contract::records::Simulator>& sims);

// ---- list and retrieve

// What an organization without sims hears from the commands that need one.
inline constexpr std::string_view k_no_sims =
    "[yellow]No sims found for this organization.[/yellow] Publish one with `tarvo sim publish`.";

void list(bool local);
// The organization's sims, each with the state of its latest version.
void _list();
// The listing's table: one row per sim.
term::Table _sims_table(const std::vector<tarvo_api::contract::records::Simulator>& sims);
// The sim images of the local container engine.
void _list_docker();

void retrieve();
// The image reference of the latest version of the sim the user picks.
void _retrieve();

// The version with the highest number (the first of equal ones); nullptr when there is none.
const tarvo_api::contract::records::SimulatorVersion* _latest_version(
    const tarvo_api::contract::records::Simulator& sim);

// ---- start, logs, stop, status, info, mappings: with the container commands

using tarvo_api::contract::records::Dataset;
using tarvo_api::contract::records::Simulator;
using tarvo_api::nocode::APINoCode;

// ---- train (sim/train.cpp)

void train(const TrainArgs& args);
void _train(const std::string& ref, const OptionalText& name, std::optional<bool> gpu);
// Submits "sim_train" (asking for the name when none is given, and whether to
// train already-trained data again) and waits for it: the job's result.
Json _train_sim(const APINoCode& api, const std::string& org_id, const Dataset& dataset, const OptionalText& name,
                bool gpu);

// ---- score (sim/score.cpp)

void score();
void _score();
// The organization's one trained data-driven sim named or identified by `ref`,
// else the one picked; none, no match or several end the command (status 1).
Simulator _pick_ddm_sim(const APINoCode& api, const std::string& org_id, const OptionalText& ref = std::nullopt);

// ---- analyze (sim/analyze.cpp)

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

// Downloads each episode's trace from the node at `node_url` into `export_dir`
// as episode_NNNNNN.csv; an episode the node refuses costs a yellow line.
void _export_traces(std::string_view node_url, const std::string& dataset_uuid, const std::string& simulator_id,
                    const std::vector<long long>& episodes, const std::filesystem::path& export_dir);

// The "note" cell of one sensor of the analysis view (possibly empty).
std::string _sensor_note(const Json& stats);
// The analysis view of a "sim_analyze" result.
void _render_analysis(const Json& result, const std::string& sim_name, const std::string& dataset_name);

}  // namespace tarvo_cli::cli::sim_commands
