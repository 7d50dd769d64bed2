#pragma once

// The `data` command group: staging a CSV as a dataset on the local compute
// node, listing and unstaging datasets, and the shared pieces of the group's
// analysis commands (cell formatter, statistics table, parameter prompts).
//
// Each command is declared by a `declare_<word>` function that adds it, with
// its arguments, options and help, to a group table and calls the entry it is
// given once they parse; `cli()` declares all eight with their entries.
// There is no event loop: an entry calls its `_twin` directly.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "term/console.hpp"
#include "term/table.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::data_commands {

using Json = nlohmann::ordered_json;

// The group's console (standard output): results, hints and the listing.
const term::Console& console();

// The `data` command table.
std::shared_ptr<CLI::App> cli();

// ---- constants

// Statistic key, as the compute node names it, and its column header, in column order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> STAT_HEADERS{{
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

// The choices after each prune report, in menu order.
inline constexpr std::string_view PRUNE_APPLY = "Apply \u2014 write pruned dataset";
inline constexpr std::string_view PRUNE_ADJUST = "Adjust parameters and re-run";
inline constexpr std::string_view PRUNE_CANCEL = "Cancel";
// Rows of its episode table that the prune report shows.
inline constexpr int PRUNE_EPISODES_SHOWN = 10;
// The common ending of the three prune parameter help texts.
inline constexpr std::string_view PRUNE_DEFAULT =
    "default: the compute node's, shown in the report; lower is more aggressive";
const std::string& PRUNE_WINDOW_HELP();
const std::string& PRUNE_THRESHOLD_HELP();
const std::string& PRUNE_KEEP_HELP();

inline constexpr std::string_view SPLIT_WHEN_HELP =
    "Save a rule; a new episode starts at every row where it is true (repeatable)";
inline constexpr std::string_view SPLIT_REMOVE_HELP =
    "Delete a saved rule by its number, as shown by --list (repeatable)";
inline constexpr std::string_view SPLIT_NAME_HELP =
    "Name for the split dataset (prompted if omitted; only needed the first time)";

// A variable's role and the label shown for it; an absent role shows "-".
inline constexpr std::array<std::pair<std::optional<std::string_view>, std::string_view>, 4> ROLE_LABELS{{
    {"sensor", "sensor"},
    {"action", "action"},
    {"datetime", "datetime"},
    {std::nullopt, "-"},
}};

// ---- the command table

using Path = std::filesystem::path;
using OptionalText = std::optional<std::string>;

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

// ---- stage

// `tarvo data stage PATH [--name NAME]`.
void stage(const Path& path, const OptionalText& name);
void _stage(const Path& path, const OptionalText& name);

// The name to stage under and, only when the user chose to overwrite, the uuid
// of the node dataset the upload replaces. Asks when the node holds `name`.
std::pair<std::string, OptionalText> _resolve_stage_name(const std::string& name, bool allow_overwrite = true);

// A CSV that cannot be staged: missing, a folder, unreadable, empty, without
// data rows, or not UTF-8. The message is a sentence for the user.
class CsvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks, reading the file once in pieces, that `path` is a readable UTF-8 CSV
// with a header row and at least one more non-blank row. The non-blank rows
// after the header, counted up to two (a units row and one data row).
int _check_csv(const Path& path);

// ---- list and unstage

// `tarvo data list`.
void list_datasets();
void _list_datasets();

// `tarvo data unstage REF`.
void unstage(const std::string& ref);
void _unstage(const std::string& ref);

// The one-line text of a cycle summary ({"count", "short_dropped", "min_cycle_duration"}).
std::string _episodes(const Json& cycles);

// ---- helpers of the analysis reports

// A table cell: "-" for null, "True"/"False", floats with four significant digits.
std::string _fmt(const Json& value);

// The statistics table of `variables` (name -> {"kind", "stats"}), not yet printed.
term::Table _render_table(const std::string& title, const Json& variables);

// Asks until the answer is a whole number of at least `minimum`; Enter takes the default.
long long _prompt_int(std::string_view label, long long default_value, long long minimum);

// Asks until the answer is a number greater than 0 and at most `maximum`; Enter takes the default.
double _prompt_float(std::string_view label, double default_value, std::optional<double> maximum = std::nullopt);

}  // namespace tarvo_cli::cli::data_commands
