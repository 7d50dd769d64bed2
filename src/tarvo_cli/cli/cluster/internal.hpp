#pragma once

// Inside the `cluster` group: what its commands share (console, option help,
// the labels of a clustering and the clustering picker), then each command's
// entry, `_twin` and the pieces its tests reach, in the order of the group.
// Each command is implemented in its own cluster/<word>.cpp; the shared part
// in cluster/internal.cpp. Not for other groups.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pytext/ordered_json.hpp"
#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/cluster/commands.hpp"
#include "term/console.hpp"
#include "term/table.hpp"

namespace tarvo_cli::cli::cluster_commands {

using Json = pytext::ordered_json;
using tarvo_api::contract::records::FannedOutJob;
using tarvo_api::contract::records::SimulatorJob;
using tarvo_api::nocode::APINoCode;

// ---- shared by the group

// The group's console (standard output): prompts' hints, results and listings.
const term::Console& console();

// The lenses a clustering can look through, in the order the picker offers them.
inline constexpr std::array<std::string_view, 3> k_lens_options{"aggregate", "temporal", "categorical"};

inline constexpr std::string_view k_n_clusters_help =
    "Number of clusters, or 'auto' to detect it (prompted if omitted)";
// "Clustering lens: " and k_lens_options, so the help and the picker never disagree.
const std::string& lens_help();
inline constexpr std::string_view k_categorical_help =
    "Discrete sensor to group by, for the categorical lens (prompted if omitted)";

// The status of a fanned-out training job that leaves its cluster skipped, and the reason shown.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> k_refused{{
    {"simulator_already_trained", "already trained"},
    {"simulator_training", "already training"},
}};

// Shown when there is no clustering to list or pick.
inline constexpr std::string_view k_no_clusterings =
    "[yellow]No clustering results found.[/yellow] Run `tarvo cluster create <dataset>` first.";

// Between the parts of a clustering's label.
inline constexpr std::string_view k_label_separator = " \u00b7 ";

// "<lens>[ (<variable>)] · <n> clusters[ [auto]]": one slot of a clustering. Not markup.
std::string _slot_label(std::string_view lens, const OptionalText& categorical_variable, std::string_view n,
                        bool auto_);

// The number of clusters a finished clustering made (the summary's, else the
// count the node settled on); null when the job holds none.
Json _clustering_count(const SimulatorJob& job);

// "<use case or dataset> · <slot label>" of a finished clustering. Not markup.
std::string _clustering_label(const SimulatorJob& job);

// The finished clustering of the organization the user picks; with none, the
// yellow notice and status 1.
SimulatorJob _pick_clustering(const APINoCode& api, const std::string& org_id, std::string_view title);

// ---- create (cluster/create.cpp)

// `tarvo cluster create REF [--bounds] [--n-clusters N|auto] [--lens LENS] [--categorical-variable NAME]`.
void create(const CreateArgs& args);
void _create(const std::string& ref, bool bounds, const OptionalText& n_clusters, const OptionalText& lens,
             const OptionalText& categorical_variable);

// "auto" (any case, blanks around) is absent; otherwise the whole number the
// text holds. std::invalid_argument for anything else. No range is checked.
std::optional<long long> _parse_n_clusters(std::string_view raw);

// Asks until the answer is "auto" or Enter (absent) or a whole number within the bounds.
std::optional<long long> _prompt_n_clusters(long long min_clusters, long long max_clusters);

// One of k_lens_options, picked.
std::string _prompt_lens();

// One of the sensors whose introspection says "Discrete", picked (even when
// there is one); with none, the command ends (status 1).
std::string _prompt_categorical_variable(const std::vector<std::string>& sensor_variables, const Json& introspection);

// ---- list (cluster/list.cpp)

// `tarvo cluster list [REF]`.
void list_clusterings(const OptionalText& ref);
void _list_clusterings(const OptionalText& ref);
// The listing's table: one row per clustering.
term::Table _clusterings_table(const std::vector<SimulatorJob>& clusterings);

// ---- sims (cluster/sims.cpp)

// `tarvo cluster sims [--name NAME] [--gpu/--no-gpu] [--project UUID] [-n EPISODES] [--report/--no-report]`.
void sims(const SimsArgs& args);
void _sims(const OptionalText& name, std::optional<bool> gpu, const OptionalText& project = std::nullopt,
           long long episodes = 20, bool report = true);

// A fanned-out job's status as text (the contract types it as an enum).
std::string _status(const FannedOutJob& job);

// Trains one simulator per cluster of the clustering, retraining already-trained
// data when the user agrees: {"base_name", "sims": [...], "skipped": [...]}.
Json _train_cluster_sims(const APINoCode& api, const std::string& org_id, const std::string& clustering_job_id,
                         const std::string& use_case, const OptionalText& name, bool gpu);

// What one simulator's "sim_analyze" job came to: its result, or the text of
// why there is none (the platform's refusal, the job's failure or time-out).
struct AnalysisOutcome {
    std::optional<Json> result;
    std::string error;
};
// By simulator id: the refused first, then the waited ones in the order they ended.
using AnalysisOutcomes = std::vector<std::pair<std::string, AnalysisOutcome>>;

// Submits one "sim_analyze" job per simulator (id, parameters) and waits for them together.
AnalysisOutcomes _submit_analyses(const APINoCode& api, const std::string& org_id, const std::string& dataset_uuid,
                                  const std::vector<std::pair<std::string, Json>>& params_by_sim,
                                  const std::string& label);

// Makes the simulation report of each trained simulator of `sims` (entries of
// the "sims" list) and prints the "Simulation reports" table.
void _report_cluster_sims(const APINoCode& api, const std::string& org_id, const std::string& dataset_uuid,
                          const Json& sims, const OptionalText& project, long long max_episodes);

// ---- convert (cluster/convert.cpp)

// `tarvo cluster convert [--project UUID]`.
void convert(const OptionalText& project);
void _convert(const OptionalText& project);

// ---- delete (cluster/delete.cpp)

// `tarvo cluster delete REF`.
void delete_(const std::string& ref);
void _delete(const std::string& ref);

}  // namespace tarvo_cli::cli::cluster_commands
