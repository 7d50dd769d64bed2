/*
 * Declares the `data` command group with CLI11. cli builds the group and hands each declare_*
 * function the entry point of its subcommand. Each declare_* binds its options to storage held by
 * a shared_ptr that the callback captures, so the bound values outlive the declaring function and
 * are read when CLI11 runs the callback after parsing. Optional texts are passed through given,
 * and numeric options are converted inside the callback only when they were passed; otherwise
 * their field in the args stays unset. The help texts are constants, and the prune parameter texts
 * are built once from a shared ending.
 */
#include "tarvo_cli/cli/data/commands.hpp"

#include <CLI/CLI.hpp>

#include "exits/exits.hpp"
#include "tarvo_cli/cli/data/internal.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"

namespace tarvo_cli::cli::data_commands {
namespace {

// Shared by every subcommand whose positional names a dataset.
constexpr std::string_view k_ref_help = "Dataset name or uuid";

constexpr std::string_view k_stage_help = R"(Stage a CSV as a named dataset on the local compute node.

The CSV is cleaned and stored on the node's persistent volume; the portal
records only a pointer plus the dataset's schema. Every other `tarvo data`
/ `tarvo sim` / `tarvo cluster` command then references it by name.
Staging a CSV that was unstaged from this node reattaches that dataset.)";

constexpr std::string_view k_suggest_help = R"(Suggest which sensors and actions to keep as core variables.

Every column of the staged CSV is screened with the data-quality checks
(mostly empty, flat, non-numeric, infinite values, outlier-heavy); a
variable that trips one is not suggested. Read-only: nothing is changed.
To use the suggested set, stage the CSV again under a new name with
`tarvo data stage <csv> --name <name>` and pick those roles.)";

constexpr std::string_view k_prune_help = R"(Drop the most outlier-heavy episodes into a new copy of a staged dataset.

Every sensor and action value is compared against the WINDOW values before
it; a value further than THRESHOLD robust sigmas from their median is an
outlier. The baseline resets at the same cycle seams sim training uses.
Episodes (the cycles between seams) are ranked by the share of their rows
that hold an outlier, and only the best KEEP percent are kept: at 75, the
quarter of episodes with the most outliers is dropped. An episode without
an outlier is never dropped. The report is shown first, with a chance to
adjust the parameters; applying writes a new staged dataset without the
dropped episodes and leaves the source untouched.)";

// Help is shown as laid out here, never re-wrapped, so the syntax table and
// the examples keep their columns.
constexpr std::string_view k_split_help = R"(Split a staged dataset into episodes wherever a saved rule is true.

A rule compares two adjacent rows, prev and curr. Rules are saved on the
dataset with --when; without an option the saved rules are applied: a
cycle seam (an empty row) is added before every row where any rule is
true, and the result is written as the split dataset. Later runs replace
that same dataset. The source is never changed.

Rules are written in Python expression syntax:
  columns     curr["name"], prev["name"]
  values      numbers, "text", True, False, duration("1h")
  operators   + - * /   == != < <= > >=   and or not   abs(x)

Examples:
  --when 'curr["ts"] - prev["ts"] > duration("1h")'
  --when 'curr["batch_id"] != prev["batch_id"]'
  --when 'abs(curr["temp"] - prev["temp"]) > 50')";

// The common ending of the three prune parameter help texts.
constexpr std::string_view k_prune_default =
    "default: the compute node's, shown in the report; lower is more aggressive";

// Appends the shared ending in parentheses: "X" becomes "X (default: the compute node's, ...)".
std::string prune_help(std::string_view sentence) {
    return std::string(sentence) + " (" + std::string(k_prune_default) + ")";
}

// A function-local static, built on the first call and then returned by reference to every caller.
const std::string& prune_window_help() {
    static const std::string text =
        prune_help("Baseline size: how many preceding values each value is compared against");
    return text;
}

// Multiplying the MAD by 1.4826 scales it to a standard deviation for normally distributed data.
const std::string& prune_threshold_help() {
    static const std::string text =
        prune_help("Distance from the baseline median, in robust sigmas (MAD x 1.4826), that counts as an outlier");
    return text;
}

const std::string& prune_keep_help() {
    static const std::string text = prune_help(
        "Percent of episodes (cycles) to keep, ranked by the share of their rows that hold an outlier; the rest are "
        "dropped");
    return text;
}

constexpr std::string_view k_split_when_help =
    "Save a rule; a new episode starts at every row where it is true (repeatable)";
constexpr std::string_view k_split_remove_help = "Delete a saved rule by its number, as shown by --list (repeatable)";
constexpr std::string_view k_split_name_help =
    "Name for the split dataset (prompted if omitted; only needed the first time)";

}  // namespace

// Each subcommand is wired to the entry function of the same role. The declare_* functions only
// parse and pass values on.
std::shared_ptr<CLI::App> cli() {
    auto group = make_group(k_heading);
    declare_stage(*group, stage);
    declare_list(*group, list_datasets);
    declare_unstage(*group, unstage);
    declare_score(*group, score);
    declare_stats(*group, stats);
    declare_suggest(*group, suggest);
    declare_prune(*group, prune);
    declare_split(*group, split);
    return group;
}

void declare_stage(CLI::App& group, std::function<void(const Path& path, const OptionalText& name)> entry) {
    CLI::App& cmd = command(group, "stage", k_stage_help);
    struct Values {
        std::string path, name;
    };
    // The storage lives in a shared_ptr captured by the callback, because CLI11 writes into it
    // during parsing, after this function has returned.
    auto values = std::make_shared<Values>();
    positional(cmd, "path", values->path, "Path to the CSV file");
    // The option handle is kept for the callback, which passes it to given together with the bound
    // text.
    const CLI::Option* name =
        valued(cmd, "--name", values->name, "Dataset name (prompted if omitted; defaults to the CSV filename)");
    // [=] copies the shared_ptr and the option pointer into the lambda, while entry is moved in
    // once.
    cmd.callback([=, entry = std::move(entry)] { entry(Path(values->path), given(name, values->name)); });
}

void declare_list(CLI::App& group, std::function<void()> entry) {
    // list takes no arguments, so the entry itself becomes the callback.
    command(group, "list", "List the datasets staged on this machine's compute cluster.").callback(std::move(entry));
}

void declare_unstage(CLI::App& group, std::function<void(const std::string& ref)> entry) {
    CLI::App& cmd = command(group, "unstage", "Remove a staged dataset from its compute node and the portal.");
    // A single string is also held in a shared_ptr, for the same reason as the Values structs:
    // CLI11 fills it after this function returns.
    auto ref = std::make_shared<std::string>();
    positional(cmd, "ref", *ref, k_ref_help);
    cmd.callback([=, entry = std::move(entry)] { entry(*ref); });
}

void declare_score(CLI::App& group, std::function<void(const std::string& ref)> entry) {
    CLI::App& cmd = command(group, "score", "Score the data quality of a staged dataset.");
    auto ref = std::make_shared<std::string>();
    positional(cmd, "ref", *ref, k_ref_help);
    cmd.callback([=, entry = std::move(entry)] { entry(*ref); });
}

void declare_stats(CLI::App& group, std::function<void(const std::string& ref, const OptionalText& metrics)> entry) {
    CLI::App& cmd =
        command(group, "stats", "Aggregate statistics (min/max/mean/median/std/...) for every sensor and action.");
    struct Values {
        std::string ref, metrics;
    };
    auto values = std::make_shared<Values>();
    positional(cmd, "ref", values->ref, k_ref_help);
    const CLI::Option* metrics = valued(cmd, "--metrics", values->metrics,
                                        "Comma-separated metrics to compute, e.g. mean,p25,p75 (default: all)");
    cmd.callback([=, entry = std::move(entry)] { entry(values->ref, given(metrics, values->metrics)); });
}

void declare_suggest(CLI::App& group, std::function<void(const std::string& ref)> entry) {
    CLI::App& cmd = command(group, "suggest", k_suggest_help);
    auto ref = std::make_shared<std::string>();
    positional(cmd, "ref", *ref, k_ref_help);
    cmd.callback([=, entry = std::move(entry)] { entry(*ref); });
}

void declare_prune(CLI::App& group, std::function<void(const PruneArgs& args)> entry) {
    CLI::App& cmd = command(group, "prune", k_prune_help);
    struct Values {
        std::string ref, window, threshold, keep, name, columns;
    };
    auto values = std::make_shared<Values>();
    positional(cmd, "ref", values->ref, k_ref_help);
    // The numeric options are bound as text and converted only inside the callback.
    const CLI::Option* window = valued(cmd, "--window", values->window, prune_window_help(), "INTEGER");
    const CLI::Option* threshold = valued(cmd, "--threshold", values->threshold, prune_threshold_help(), "FLOAT");
    const CLI::Option* keep = valued(cmd, "--keep", values->keep, prune_keep_help(), "FLOAT");
    const CLI::Option* name = valued(cmd, "--name", values->name, "Name for the pruned dataset (prompted if omitted)");
    const CLI::Option* columns =
        valued(cmd, "--columns", values->columns, "Comma-separated subset of sensors/actions to screen (default: all)");
    cmd.callback([=, entry = std::move(entry)] {
        // ref is always set. name and columns go through given, like the other optional texts.
        PruneArgs args{
            .ref = values->ref, .name = given(name, values->name), .columns = given(columns, values->columns)};
        // Checking count() leaves window, threshold and keep unset when they are omitted. A given
        // value is converted by whole_number or finite_number, with the flag name passed for their
        // messages.
        if (window->count() > 0) args.window = whole_number(values->window, "--window");
        if (threshold->count() > 0) args.threshold = finite_number(values->threshold, "--threshold");
        if (keep->count() > 0) args.keep = finite_number(values->keep, "--keep");
        entry(args);
    });
}

void declare_split(CLI::App& group, std::function<void(const SplitArgs& args)> entry) {
    CLI::App& cmd = command(group, "split", k_split_help);
    struct Values {
        std::string ref, name;
        std::vector<std::string> when, remove;
        bool list_rules = false;
    };
    auto values = std::make_shared<Values>();
    positional(cmd, "ref", values->ref, k_ref_help);
    // repeated collects every --when and every --remove into its vector.
    const CLI::Option* when = repeated(cmd, "--when", values->when, k_split_when_help, "TEXT");
    const CLI::Option* remove = repeated(cmd, "--remove", values->remove, k_split_remove_help, "INTEGER");
    // --list is a plain flag bound directly to a bool, so no option handle is kept.
    cmd.add_flag("--list", values->list_rules)->description("Show the saved rules and the split dataset");
    const CLI::Option* name = valued(cmd, "--name", values->name, k_split_name_help);
    cmd.callback([=, entry = std::move(entry)] {
        SplitArgs args{.ref = values->ref, .list_rules = values->list_rules, .name = given(name, values->name)};
        // when stays unset unless at least one --when was given, so the entry can tell saving
        // rules apart from applying the saved ones.
        if (when->count() > 0) args.when = values->when;
        if (remove->count() > 0) {
            // remove is engaged first, then each text is converted by bounded with the flag name
            // and 1, in the order the vector holds them.
            args.remove.emplace();
            for (const std::string& text : values->remove) args.remove->push_back(bounded(text, "--remove", 1));
        }
        entry(args);
    });
}

}  // namespace tarvo_cli::cli::data_commands
