#pragma once

// Inside the `data` group: what its commands share (console, result cells,
// statistics table, parameter prompts, running an ML operation on a staged
// dataset), then each command's entry, `_twin` and the pieces its tests
// reach, in the order of the group. Each command is implemented in its own
// data/<word>.cpp; the shared part in data/internal.cpp. Not for other groups.

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pytext/ordered_json.hpp"
#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/data/commands.hpp"
#include "tarvo_cli/platform/stage_client.hpp"
#include "term/console.hpp"
#include "term/table.hpp"

namespace tarvo_cli::cli::data_commands {

using Json = pytext::ordered_json;
using tarvo_api::contract::records::Dataset;
using tarvo_api::nocode::APINoCode;

// ---- shared by the group

// The group's console (standard output): results, hints and the listing.
const term::Console& console();

// Statistic key, as the compute node names it, and its column header, in column order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> k_stat_headers{{
    {"min", "min"},
    {"max", "max"},
    {"mean", "mean"},
    {"median", "median"},
    {"p25", "p25"},
    {"p75", "p75"},
    {"std", "std"},
    {"count", "count"},
    {"null_count", "nulls"},
    {"n_unique", "unique"},
}};

// A table cell: "-" for null, "True"/"False", floats with four significant digits.
std::string _fmt(const Json& value);

// The one-line text of a cycle summary ({"count", "short_dropped", "min_cycle_duration"}).
std::string _episodes(const Json& cycles);

// The statistics table of `variables` (name -> {"kind", "stats"}), not yet printed.
term::Table _render_table(const std::string& title, const Json& variables);

// Asks until the answer is a whole number of at least `minimum`; Enter takes the default.
long long _prompt_int(std::string_view label, long long default_value, long long minimum);
// The same with the default as text, taken on Enter as if typed (see term::ask_int).
long long _prompt_int(std::string_view label, std::string_view default_text, long long minimum);

// Asks until the answer is a number greater than 0 and at most `maximum`; Enter takes the default.
double _prompt_float(std::string_view label, double default_value, std::optional<double> maximum = std::nullopt);

// The pieces of a comma-separated list, trimmed, without empty ones and repeats, in first-seen order.
std::vector<std::string> _split_commas(std::string_view raw);

// A staged dataset named by the user, with the client and organization it was found through.
struct Resolved {
    APINoCode api;
    std::string org_id;
    Dataset dataset;
};

// The staged dataset `ref` (its name or uuid) names; the dataset context reports what it cannot find.
Resolved _resolve(const std::string& ref);

struct Submission {
    std::string label;  // shown beside the spinner while the job runs
    std::optional<Json> params = std::nullopt;
};

// Runs `operation` on the dataset as a platform job and waits for its result mapping
// (empty when the job returned none); a refused, failed or late job ends the command.
// The job runs on the compute node that holds the dataset; the platform routes it
// there, so the analysis commands never talk to the local node.
Json _submit(const APINoCode& api, const std::string& org_id, const Dataset& dataset, const std::string& operation,
             const Submission& submission);

using Render = void (*)(const Json& result);

// Resolves `ref`, runs `operation` on it and hands the result to `render`.
void _run_operation(const std::string& operation, const std::string& ref, Render render,
                    const std::optional<Json>& params = std::nullopt);

// ---- stage (data/stage.cpp)

// `tarvo data stage PATH [--name NAME]`.
void stage(const Path& path, const OptionalText& name);
void _stage(const Path& path, const OptionalText& name);

// The name to stage under and, only when the user chose to overwrite, the uuid
// of the node dataset the upload replaces. Asks when the node at `node_url`
// holds `name`.
std::pair<std::string, OptionalText> _resolve_stage_name(std::string_view node_url, const std::string& name,
                                                         bool allow_overwrite = true);

// A CSV that cannot be staged: missing, not a regular file, unreadable,
// empty or without data rows. The message is a sentence for the user.
class CsvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the check found: the non-blank rows after the header, counted up to
// two (a units row and one data row), and the bytes it read.
struct CheckedCsv {
    int rows_after_header = 0;
    platform::stage_client::CheckedBytes bytes;
};

// Checks, reading the file once in pieces, that `path` is a readable CSV with
// a header row and at least one more non-blank row; the same read digests it.
// The bytes are the node's to judge: any encoding is sent as it is.
CheckedCsv _check_csv(const Path& path);

// ---- list (data/list.cpp)

// `tarvo data list`.
void list_datasets();
void _list_datasets();
// The listing's table: one row per staged dataset.
term::Table _datasets_table(const std::vector<Dataset>& datasets);

// ---- unstage (data/unstage.cpp)

// `tarvo data unstage REF`.
void unstage(const std::string& ref);
void _unstage(const std::string& ref);

// ---- score (data/score.cpp)

// `tarvo data score REF`: the data quality score.
void score(const std::string& ref);

// The report of "data_score": the overall score and each variable's, as plain lines.
void _render_score(const Json& result);

// ---- stats (data/stats.cpp)

// `tarvo data stats REF [--metrics LIST]`: statistics of every sensor and action (of the listed metrics only).
void stats(const std::string& ref, const OptionalText& metrics);

// The report of "stats": a header line and a table each of the sensors and the actions.
void _render_stats(const Json& result);

// ---- suggest (data/suggest.cpp)

// A variable's role and the label shown for it; an absent role shows "-".
inline constexpr std::array<std::pair<std::optional<std::string_view>, std::string_view>, 4> k_role_labels{{
    {"sensor", "sensor"},
    {"action", "action"},
    {"datetime", "datetime"},
    {std::nullopt, "-"},
}};

// `tarvo data suggest REF`: which sensors and actions to keep as core variables.
void suggest(const std::string& ref);

// The report of "core_variables": the suggested changes to the staged roles and the set to keep.
void _render_suggestion(const Json& result);

// ---- prune (data/prune.cpp)
//
// The compute node screens a staged dataset for outliers and reports what it
// would drop; the user applies, adjusts the parameters and screens again, or
// cancels. Applying writes a pruned copy as a new staged dataset under a name
// the node accepts; the source is never changed.

// The choices after each prune report, in menu order.
inline constexpr std::string_view k_prune_apply = "Apply \u2014 write pruned dataset";
inline constexpr std::string_view k_prune_adjust = "Adjust parameters and re-run";
inline constexpr std::string_view k_prune_cancel = "Cancel";
// Rows of its episode table that the prune report shows.
inline constexpr int k_prune_episodes_shown = 10;

// Column name -> "sensor" or "action".
using Roles = std::map<std::string, std::string, std::less<>>;

// `tarvo data prune REF [--window N] [--threshold X] [--keep PCT] [--name NAME] [--columns LIST]`.
void prune(const PruneArgs& args);

// The roles of a dataset's column-role sidecar; a name that is both is a sensor.
Roles _prune_roles(const Json& sidecar);

// The whole flow. Options left out are not sent: the node uses its defaults and reports them.
void _prune(const std::string& ref, std::optional<long long> window, std::optional<double> threshold,
            std::optional<double> keep, const OptionalText& name, const OptionalText& columns);

// Asks the three numeric parameters again, offering the ones the last preview `used`:
// a mapping of "window", "threshold" and "keep_pct".
Json _type_prune_params(const Json& used);

// What one preview found: parameters, outliers per column, skipped columns and the episodes to drop.
void _render_prune_report(const Json& result, const Roles& roles);

// ---- split (data/split.cpp)
//
// Rules saved on a staged dataset on the compute node, and the split dataset
// written from them, in which a new episode starts wherever a rule holds
// between two adjacent rows. The node keeps the rules and evaluates them; the
// source dataset is never changed.

// `tarvo data split REF [--when RULE]... | [--remove N]... | [--list] | [--name NAME]`.
void split(const SplitArgs& args);

// The request parameters of the one action the options ask for: "add" (`when`), "remove"
// (`remove`), "list" (`list_rules`) or "apply" (`name`, or no option at all). An empty
// `name` counts as not given; more than one action is a usage error.
Json _split_action(const std::vector<std::string>& when, const std::vector<long long>& remove, bool list_rules,
                   const OptionalText& name);

// Runs the action on the dataset `ref` names, asking for a name when the node needs one, and reports the answer.
void _split(const std::string& ref, const std::vector<std::string>& when, const std::vector<long long>& remove,
            bool list_rules, const OptionalText& name);

// What the node answered, for the dataset named `dataset_name`; `removed` repeats the numbers asked to remove.
void _render_split(const Json& answer, const std::string& dataset_name, const std::vector<long long>& removed,
                   bool list_rules);

}  // namespace tarvo_cli::cli::data_commands
