/*
 * Declares the `data` command group with CLI11 and implements its list and unstage commands, plus
 * helpers shared by the analysis reports. Each declare_ function adds one subcommand and binds its
 * arguments to strings held in a shared_ptr that the callback captures. Once parsing is done, the
 * callback turns omitted options into empty optionals, checks the numeric ones and hands the
 * result to the entry function it was given. Unstage first resolves the dataset, falling back to a
 * bare uuid the node still holds. After a confirmation it retires the platform pointer before
 * deleting the node data, and every failure in between names the retry command. _episodes, _fmt,
 * _render_table and the prompt helpers format the results of the node operations.
 */
#include "tarvo_cli/cli/data_commands.hpp"

#include <charconv>
#include <cmath>

#include <CLI/CLI.hpp>

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "pytext/shlex.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_api/contract/parse.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/command_table.hpp"
#include "tarvo_cli/cli/data_operations.hpp"
#include "tarvo_cli/cli/data_prune.hpp"
#include "tarvo_cli/cli/data_split.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_cli/dataset/compute_check.hpp"
#include "tarvo_cli/dataset/context.hpp"
#include "tarvo_cli/dataset/portal.hpp"
#include "tarvo_cli/dataset/stage_client.hpp"
#include "tarvo_core/settings.hpp"
#include "tarvo_core/utils/logger.hpp"
#include "term/prompt.hpp"

namespace tarvo_cli::cli::data_commands {
namespace {

// Shared by every subcommand whose positional argument names one dataset.
constexpr std::string_view k_ref_help = "Dataset name or uuid";

// A raw literal, so these paragraphs reach the help output with their line breaks intact.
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

// Shown by _episodes whenever the cycles value is not a non-empty object.
const char* const k_unknown_episodes = "episodes unknown (training can't load it with these roles)";

// Built on first use and then shared by every caller in this file.
const tarvo_core::utils::logger::Logger& logger() {
    static const auto instance = tarvo_core::utils::logger::get_logger("tarvo_cli.cli.data_commands");
    return instance;
}

// Appends PRUNE_DEFAULT in parentheses to one help sentence, so each prune option's help ends with
// the same parenthesised text.
std::string prune_help(std::string_view sentence) {
    return std::string(sentence) + " (" + std::string(PRUNE_DEFAULT) + ")";
}

// The returned reference points at a subcommand owned by group and lives as long as group does.
CLI::App& command(CLI::App& group, const char* word, std::string_view help) {
    return *group.add_subcommand(word, std::string(help));
}

// A required positional argument, shown in upper case.
void positional(CLI::App& cmd, const char* name, std::string& value, std::string_view help) {
    // required() makes CLI11 reject the command line when the argument is missing.
    cmd.add_option(name, value, std::string(help))->required();
}

// An option with one value; given twice, the last one counts.
CLI::Option* valued(CLI::App& cmd, const char* flag, std::string& value, std::string_view help,
                    const char* type = "TEXT") {
    // With TakeLast, `--name a --name b` leaves "b" in value.
    return cmd.add_option(flag, value, std::string(help))
        ->type_name(type)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// An option that may be given again; each time it takes one value.
CLI::Option* repeated(CLI::App& cmd, const char* flag, std::vector<std::string>& values, std::string_view help,
                      const char* type) {
    // expected(1) with allow_extra_args(false) makes each occurrence take exactly one token, so
    // `--when a --when b` collects both rules and a second bare token is not swallowed into the
    // first.
    return cmd.add_option(flag, values, std::string(help))
        ->type_name(type)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Tells an omitted option from one given empty: `--name ""` yields an empty string, not nullopt.
OptionalText given(const CLI::Option* option, const std::string& value) {
    return option->count() > 0 ? OptionalText(value) : std::nullopt;
}

// from_chars must use up all of the digit text and fit it in a long long. Text rejected by
// pytext::int_text and values out of range both end in the same usage error.
long long whole_number(const std::string& text, const char* option) {
    const std::optional<std::string> digits = pytext::int_text(text);
    long long value = 0;
    if (digits) {
        const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
        if (error == std::errc() && end == digits->data() + digits->size()) return value;
    }
    throw exits::UsageError{"'" + text + "' is not a valid integer.", option};
}

// JSON carries no infinity or NaN, so neither would reach the compute node as typed.
double finite_number(const std::string& text, const char* option) {
    // Text that parses but is not finite gets its own message, so it is rejected before being
    // sent.
    const std::optional<double> value = pytext::parse_float(text);
    if (!value) throw exits::UsageError{"'" + text + "' is not a valid float.", option};
    if (!std::isfinite(*value)) throw exits::UsageError{"'" + text + "' is not a finite number.", option};
    return *value;
}

// ---- unstage

// RFC 4122 text in any of the forms a uuid parser takes (hyphens anywhere,
// braces, a urn:uuid: prefix), as the canonical lower-case 8-4-4-4-12 text.
std::optional<std::string> canonical_uuid(std::string_view text) {
    // "urn:" is stripped before "uuid:" so that "urn:uuid:" goes in two steps, and "uuid:" alone
    // is also taken. Braces are then trimmed from both ends, any number of them.
    for (std::string_view prefix : {"urn:", "uuid:"})
        if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    while (!text.empty() && (text.front() == '{')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '}')) text.remove_suffix(1);
    // For example "urn:uuid:0123456789ABCDEF0123456789ABCDEF" becomes
    // "01234567-89ab-cdef-0123-456789abcdef".
    std::string hex;
    for (const char c : text) {
        // Hyphens are dropped wherever they stand, so "0123-4567..." and the canonical form give
        // the same result.
        if (c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Anything but exactly 32 hex digits is not a uuid, so a short or overlong string yields
    // nullopt.
    if (hex.size() != 32) return std::nullopt;
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// Logs the message and ends the command with status 1; [[noreturn]] lets callers use it as the
// last step of a branch.
[[noreturn]] void fail(const std::string& message) {
    logger().error(message);
    throw exits::Exit{1};
}

}  // namespace

// One console for every command in the group, created on first use.
const term::Console& console() {
    static const term::Console instance;
    return instance;
}

// Kept in a static so the string handed to CLI11 as help text outlives every declaration that uses
// it.
const std::string& PRUNE_WINDOW_HELP() {
    static const std::string text =
        prune_help("Baseline size: how many preceding values each value is compared against");
    return text;
}

const std::string& PRUNE_THRESHOLD_HELP() {
    static const std::string text =
        prune_help("Distance from the baseline median, in robust sigmas (MAD x 1.4826), that counts as an outlier");
    return text;
}

const std::string& PRUNE_KEEP_HELP() {
    static const std::string text = prune_help(
        "Percent of episodes (cycles) to keep, ranked by the share of their rows that hold an outlier; the rest are "
        "dropped");
    return text;
}

// Subcommands are added in this order.
std::shared_ptr<CLI::App> cli() {
    auto group = make_group("data", "Commands for staging and inspecting datasets.");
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

// ---- the command table

void declare_stage(CLI::App& group, std::function<void(const Path& path, const OptionalText& name)> entry) {
    CLI::App& cmd = command(group, "stage", k_stage_help);
    struct Values {
        std::string path, name;
    };
    // CLI11 writes into these strings during parsing, after declare_stage has returned. The
    // shared_ptr copied into the callback keeps them alive until then.
    auto values = std::make_shared<Values>();
    positional(cmd, "path", values->path, "Path to the CSV file");
    const CLI::Option* name =
        valued(cmd, "--name", values->name, "Dataset name (prompted if omitted; defaults to the CSV filename)");
    // The callback runs only after parsing succeeded, so a missing path never reaches entry.
    cmd.callback([=] { entry(Path(values->path), given(name, values->name)); });
}

void declare_list(CLI::App& group, std::function<void()> entry) {
    // list takes no arguments, so entry itself is the callback.
    command(group, "list", "List the datasets staged on this machine's compute cluster.").callback(entry);
}

void declare_unstage(CLI::App& group, std::function<void(const std::string& ref)> entry) {
    CLI::App& cmd = command(group, "unstage", "Remove a staged dataset from its compute node and the portal.");
    // Heap-held for the same reason as the Values structs: the callback reads it after this
    // function returns.
    auto ref = std::make_shared<std::string>();
    positional(cmd, "ref", *ref, k_ref_help);
    cmd.callback([=] { entry(*ref); });
}

void declare_score(CLI::App& group, std::function<void(const std::string& ref)> entry) {
    CLI::App& cmd = command(group, "score", "Score the data quality of a staged dataset.");
    auto ref = std::make_shared<std::string>();
    positional(cmd, "ref", *ref, k_ref_help);
    cmd.callback([=] { entry(*ref); });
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
    // An omitted --metrics reaches stats as nullopt, and stats sends no metric list at all.
    cmd.callback([=] { entry(values->ref, given(metrics, values->metrics)); });
}

void declare_suggest(CLI::App& group, std::function<void(const std::string& ref)> entry) {
    CLI::App& cmd = command(group, "suggest", k_suggest_help);
    auto ref = std::make_shared<std::string>();
    positional(cmd, "ref", *ref, k_ref_help);
    cmd.callback([=] { entry(*ref); });
}

void declare_prune(CLI::App& group, std::function<void(const PruneArgs& args)> entry) {
    CLI::App& cmd = command(group, "prune", k_prune_help);
    struct Values {
        std::string ref, window, threshold, keep, name, columns;
    };
    auto values = std::make_shared<Values>();
    positional(cmd, "ref", values->ref, k_ref_help);
    const CLI::Option* window = valued(cmd, "--window", values->window, PRUNE_WINDOW_HELP(), "INTEGER");
    const CLI::Option* threshold = valued(cmd, "--threshold", values->threshold, PRUNE_THRESHOLD_HELP(), "FLOAT");
    const CLI::Option* keep = valued(cmd, "--keep", values->keep, PRUNE_KEEP_HELP(), "FLOAT");
    const CLI::Option* name = valued(cmd, "--name", values->name, "Name for the pruned dataset (prompted if omitted)");
    const CLI::Option* columns =
        valued(cmd, "--columns", values->columns, "Comma-separated subset of sensors/actions to screen (default: all)");
    // The numbers are checked here, after parsing, so a bad value raises a UsageError that names
    // its option. An option left out keeps the value PruneArgs gives it.
    cmd.callback([=] {
        PruneArgs args{
            .ref = values->ref, .name = given(name, values->name), .columns = given(columns, values->columns)};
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
    // Both options keep every occurrence in order; --remove values stay text until the callback
    // checks them.
    const CLI::Option* when = repeated(cmd, "--when", values->when, SPLIT_WHEN_HELP, "TEXT");
    const CLI::Option* remove = repeated(cmd, "--remove", values->remove, SPLIT_REMOVE_HELP, "INTEGER");
    // A plain flag: present sets list_rules to true, absent leaves it false.
    cmd.add_flag("--list", values->list_rules)->description("Show the saved rules and the split dataset");
    const CLI::Option* name = valued(cmd, "--name", values->name, SPLIT_NAME_HELP);
    cmd.callback([=] {
        SplitArgs args{.ref = values->ref, .list_rules = values->list_rules, .name = given(name, values->name)};
        if (when->count() > 0) args.when = values->when;
        // emplace() makes an empty list the moment --remove is given. Each number must be a whole
        // number of at least 1, so "--remove 0" fails with a range error before entry runs.
        if (remove->count() > 0) {
            args.remove.emplace();
            for (const std::string& text : values->remove) {
                const long long number = whole_number(text, "--remove");
                if (number < 1) throw exits::UsageError{text + " is not in the range x>=1.", "--remove"};
                args.remove->push_back(number);
            }
        }
        entry(args);
    });
}

// ---- list and unstage

void list_datasets() { _list_datasets(); }

// The org comes from the API first, then the cluster scope. A portal error there prints in red and
// ends with status 1 before any dataset is listed.
void _list_datasets() {
    const tarvo_api::nocode::APINoCode api(tarvo_core::settings::URL_API());
    const std::string org_id = dataset::context::resolve_org(api);
    std::string cluster_id;
    try {
        cluster_id = dataset::portal::cluster_scope(org_id);
    } catch (const dataset::portal::PortalError& error) {
        console().print("[red]" + term::escape(error.what()) + "[/red]", {.soft_wrap = true});
        throw exits::Exit{1};
    }
    // Only datasets of that org and cluster are listed; an empty answer prints a staging hint
    // instead of an empty table.
    const auto datasets = api.datasets.list(org_id, cluster_id);
    if (datasets.empty()) {
        console().print("[yellow]No staged datasets.[/yellow] Stage one with `tarvo data stage <csv>`.",
                        {.soft_wrap = true});
        return;
    }
    term::Table table;
    for (const char* header : {"name", "uuid", "cluster", "rows", "episodes", "created by"})
        table.add_column({.header = header});
    for (const auto& dataset : datasets) {
        // The episode count is shown only when cycles is a truthy object holding "count"; any
        // other shape shows "-".
        const Json cycles = tarvo_api::contract::parse::plain(dataset.cycles);
        const std::string episodes = pytext::truthy(cycles) && cycles.is_object() && cycles.contains("count")
                                         ? pytext::json_str(cycles["count"])
                                         : "-";
        // Every text cell is escaped so markup in names is printed as it is; a missing row count
        // shows "-".
        table.add_row({
            term::escape(dataset.name),
            term::escape(dataset.id),
            term::escape(dataset.clusterId),
            dataset.rowCount ? std::to_string(*dataset.rowCount) : "-",
            term::escape(episodes),
            term::escape(dataset.createdBy),
        });
    }
    console().print(table);
}

void unstage(const std::string& ref) { _unstage(ref); }

// The compute node is checked before the dataset is looked up, so nothing is resolved without a
// node to delete from.
void _unstage(const std::string& ref) {
    const tarvo_api::nocode::APINoCode api(tarvo_core::settings::URL_API());
    const std::string org_id = dataset::context::resolve_org(api);
    dataset::compute_check::require_compute();

    std::string dataset_id;
    std::string label;
    // A dataset the platform lists must live on the cluster recorded in the local compute state. A
    // missing state or missing cluster_id counts as a mismatch.
    try {
        const auto record = dataset::portal::resolve_dataset(api, org_id, ref);
        const Json state = compute::state::load().value_or(Json::object());
        const Json connected = state.value("cluster_id", Json());
        if (!connected.is_string() || connected.get<std::string>() != record.clusterId) {
            fail("'" + ref + "' lives on cluster " + record.clusterId + "; connect that node first.");
        }
        dataset_id = record.id;
        label = record.name;
    } catch (const dataset::portal::PortalError& exc) {
        // The platform no longer lists it; the node may still hold a copy under that uuid.
        std::string reason;
        // An empty reason at the end means the node does hold a dataset under the canonical uuid,
        // and that uuid becomes both id and label.
        const std::optional<std::string> uuid = canonical_uuid(ref);
        if (!uuid) {
            reason = "badly formed hexadecimal UUID string";
        } else {
            try {
                // A node that cannot be asked gives its error text as the reason, so the command
                // fails with it.
                if (!dataset::stage_client::has_local_dataset(*uuid)) reason = "Dataset is not staged on this node";
            } catch (const dataset::stage_client::StageClientError& error) {
                reason = error.what();
            }
        }
        // The portal's own message comes first, with the local reason in parentheses after it.
        if (!reason.empty()) fail(std::string(exc.what()) + " (" + reason + ")");
        dataset_id = *uuid;
        label = *uuid;
    }

    // Nothing is deleted before the user confirms.
    term::confirm_or_abort(console(), "Remove staged dataset '" + term::escape(label) + "'?");

    // From here the two halves can come apart: every way out that may leave them so names the
    // command that finishes the removal.
    const std::string retry = "Retry with `tarvo data unstage " + pytext::shlex_quote(dataset_id) + "` on this node.";
    // Here the helper logs the message itself instead of returning it, and each caller then
    // chooses how to leave.
    const auto pointer_unknown = [&](const std::string& what) {
        logger().error(what + "; the platform may have retired its pointer all the same, and the node data stays. " +
                       retry);
    };
    // The platform pointer goes first and the node data second. A failure between them leaves node
    // data with no pointer, which is what the retry message covers.
    try {
        api.datasets.delete_(org_id, dataset_id);
    } catch (const tarvo_api::common::APIConnectionError& error) {
        // No answer: whether the platform retired it is not known. A refusal passes on, both halves intact.
        pointer_unknown("Could not retire the platform pointer: " + std::string(error.what()));
        // Exit status 1 after logging, as fail would give.
        throw exits::Exit{1};
    } catch (const exits::Interrupted&) {
        pointer_unknown("Stopped while retiring the platform pointer");
        throw;
    }
    try {
        // Any std::exception from the node delete is reported with the retry command, since the
        // pointer is already gone.
        dataset::stage_client::delete_(dataset_id);
    } catch (const std::exception& error) {
        fail("Retired the platform pointer, but could not delete node data: " + std::string(error.what()) + ". " +
             retry);
    } catch (const exits::Interrupted&) {
        // Interruption is logged and rethrown so the caller still sees it.
        logger().error("Retired the platform pointer, but deleting the node data was stopped. " + retry);
        throw;
    }
    console().print("[green]Unstaged[/green] '" + term::escape(label) + "'.");
}

// For {"count": 12, "short_dropped": 3, "min_cycle_duration": 50} this returns "12 episode(s) (3
// shorter than 50 rows left out)". A missing or null count shows "?".
std::string _episodes(const Json& cycles) {
    if (!cycles.is_object() || cycles.empty()) return k_unknown_episodes;
    const auto text_of = [&](const char* key) {
        const auto it = cycles.find(key);
        return it == cycles.end() || it->is_null() ? std::string("?") : pytext::json_str(*it);
    };
    std::string text = text_of("count") + " episode(s)";
    const Json dropped = cycles.value("short_dropped", Json());
    // truthy() leaves out the suffix when nothing was dropped, for example when short_dropped is 0
    // or absent.
    if (pytext::truthy(dropped)) {
        text += " (" + pytext::json_str(dropped) + " shorter than " + text_of("min_cycle_duration") + " rows left out)";
    }
    return text;
}

// ---- helpers of the analysis reports

std::string _fmt(const Json& value) {
    // Null shows as "-", floats use 4 significant digits, and strings appear without JSON quotes.
    // Other values, such as integers, use their JSON text.
    if (value.is_null()) return "-";
    if (value.is_boolean()) return pytext::bool_str(value.get<bool>());
    if (value.is_number_float()) return pytext::general(value.get<double>(), 4);
    if (value.is_string()) return value.get<std::string>();
    return pytext::json_str(value);
}

// Shows one row per variable. A stat column is added only when at least one variable holds that
// key, and columns follow the order of STAT_HEADERS.
term::Table _render_table(const std::string& title, const Json& variables) {
    term::Table table({.title = term::escape(title), .title_justify = term::Justify::left, .header_style = "bold"});
    table.add_column({.header = "variable", .style = "cyan", .no_wrap = true});
    table.add_column({.header = "kind"});

    // Returns by value, and a variable without an object under "stats" counts as having no stats.
    const auto stats_of = [](const Json& variable) {
        return variable.is_object() && variable.contains("stats") && variable["stats"].is_object() ? variable["stats"]
                                                                                                   : Json::object();
    };
    std::vector<std::string_view> keys;
    for (const auto& [key, header] : STAT_HEADERS) {
        bool held = false;
        // Scans every variable, so one variable holding a key is enough to add its column.
        for (const auto& [name, variable] : variables.items()) held = held || stats_of(variable).contains(key);
        if (!held) continue;
        keys.push_back(key);
        table.add_column({.header = std::string(header), .justify = term::Justify::right});
    }

    for (const auto& [name, variable] : variables.items()) {
        // A non-object variable, or one without "kind", shows "-".
        const Json kind = variable.is_object() ? variable.value("kind", Json("-")) : Json("-");
        std::vector<std::string> cells{term::escape(name), term::escape(pytext::json_str(kind))};
        const Json stats = stats_of(variable);
        for (const std::string_view key : keys) {
            const auto it = stats.find(key);
            // A key this variable lacks becomes Json(), which _fmt shows as "-".
            cells.push_back(term::escape(_fmt(it == stats.end() ? Json() : *it)));
        }
        table.add_row(cells);
    }
    return table;
}

// The label is escaped before prompting, and the answer may not fall below minimum.
long long _prompt_int(std::string_view label, long long default_value, long long minimum) {
    return term::ask_int(console(), term::escape(label), default_value, {.minimum = minimum});
}

// Float answers must be above zero and, when maximum is given, not above it.
double _prompt_float(std::string_view label, double default_value, std::optional<double> maximum) {
    return term::ask_float(console(), term::escape(label), default_value, {.above = 0.0, .maximum = maximum});
}

}  // namespace tarvo_cli::cli::data_commands
