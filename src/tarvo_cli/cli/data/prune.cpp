/*
 * Runs the interactive outlier-pruning flow on a staged dataset and renders its reports. _prune
 * resolves the dataset, sends a preview job carrying only the options given, shows the report and
 * lets the user apply, adjust or cancel; adjusting asks the three numeric parameters again, seeded
 * from what the last preview used, and screens once more. Applying sends the same parameters with
 * apply set, and a name when one is chosen, through run_named_job, then prints the new dataset's
 * summary with commands that use it. Reports read the result mapping through the platform result
 * helpers.
 */
#include "tarvo_cli/cli/data/internal.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "pytext/shlex.hpp"
#include "pytext/str.hpp"
#include "tarvo_api/contract/parse.hpp"
#include "tarvo_cli/platform/interactive.hpp"
#include "tarvo_cli/platform/ml_jobs.hpp"
#include "tarvo_cli/platform/result.hpp"
#include "term/table.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::data_commands {
namespace {

// Result mappings are read the way their producer expects (platform/result).
using namespace platform::result;
using term::escape;

constexpr const char* k_operation = "prune_outliers";
constexpr auto k_episodes_shown = static_cast<std::size_t>(k_prune_episodes_shown);

// The user's next step after a report; none when the menu was left without a choice.
std::optional<std::string> next_step(const std::vector<std::string>& options) {
    // Leaving the menu raises Abort in select_one; that becomes no step, which _prune treats like
    // Cancel.
    try {
        return platform::interactive::select_one(options, "Next:");
    } catch (const exits::Abort&) {
        return std::nullopt;
    }
}

// A number the last preview used, offered again at the Adjust prompts.
double used_number(const Json& used, std::string_view key) {
    // A present value that is not a number raises invalid_argument naming the key and its JSON
    // kind, before any prompt is shown.
    const Json& value = required(used, key);
    if (!value.is_number())
        throw std::invalid_argument("the compute node reported \"" + std::string(key) + "\" as " + kind(value) +
                                    ", not a number");
    return value.get<double>();
}

// The window the last preview used, as the window prompt offers it. A whole number sent in
// fractional form (20.0) is still that number, so Enter keeps it; one that is not whole, or too
// large to send back, is offered as the node wrote it and refused until the user types one.
std::string used_window(const Json& used) {
    // Called first only to check that window is present and numeric; the offered text is then
    // built from the JSON value itself.
    const double window = used_number(used, "window");
    const Json& value = used.at("window");
    // An unsigned value beyond the long long range is written from its uint64 so its digits stay
    // exact.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<long long>::max())
        return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    // Example: 20.0 is offered as "20", while 20.5 or 1e20 falls through to json_str. The 1e15
    // bound keeps the cast inside long long.
    if (std::isfinite(window) && window == std::trunc(window) && std::fabs(window) <= 1e15)
        return std::to_string(static_cast<long long>(window));
    return pytext::json_str(value);
}

void print_outliers(const Json& result, const Roles& roles) {
    term::Table table({.title = "Outliers", .title_justify = term::Justify::left, .header_style = "bold"});
    table.add_column({.header = "variable", .style = "cyan", .kind = term::ColumnKind::whole});
    table.add_column({.header = "role"});
    table.add_column({.header = "checked", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
    table.add_column({.header = "outliers", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
    table.add_column({.header = "%", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
    table.add_column({.header = "example rows (0-based)"});
    // One row per entry of the result's columns mapping, in the node's order; a name absent from
    // roles shows role "-", and a column without example rows shows "-".
    for (const auto& [name, value] : mapping_at(result, "columns").items()) {
        const Json& column = mapping_or_empty(value, name);
        const auto role = roles.find(name);
        const std::vector<std::string> examples = texts(list_at(column, "example_rows"));
        table.add_row({escape(name), escape(role == roles.end() ? "-" : role->second),
                       escape(_fmt(get(column, "checked"))), escape(_fmt(get(column, "outliers"))),
                       escape(_fmt(get(column, "pct"))),
                       examples.empty() ? "-" : escape(pytext::join(", ", examples))});
    }
    console().print(table);
}

void print_episodes_to_drop(const Json& dropped) {
    term::Table table({.title = "Episodes to drop", .title_justify = term::Justify::left, .header_style = "bold"});
    for (const char* header : {"episode", "first row (0-based)", "rows", "outlier rows", "%"})
        table.add_column({.header = header, .justify = term::Justify::right, .kind = term::ColumnKind::whole});
    std::size_t shown = 0;
    for (const Json& value : dropped) {
        // The post-increment compares before counting, so the first k_episodes_shown entries are
        // shown; with 13 dropped, 10 rows appear and the line below adds "... and 3 more.".
        if (shown++ == k_episodes_shown) break;
        const Json& episode = mapping_or_empty(value, "dropped_episodes");
        std::vector<term::Cell> cells;
        for (const char* key : {"episode", "first_row", "rows", "outlier_rows", "rate"})
            cells.push_back(escape(_fmt(get(episode, key))));
        table.add_row(cells);
    }
    console().print(table);
    if (dropped.size() > k_episodes_shown)
        console().print("[dim]... and " + std::to_string(dropped.size() - k_episodes_shown) + " more.[/dim]");
}

}  // namespace

void prune(const PruneArgs& args) { _prune(args.ref, args.window, args.threshold, args.keep, args.name, args.columns); }

// A falsy sidecar gives no roles. Actions are written first and sensors after, so a name listed
// under both ends up a sensor.
Roles _prune_roles(const Json& sidecar) {
    Roles roles;
    if (!pytext::truthy(sidecar)) return roles;
    for (const std::string& name : texts(list_at(sidecar, "action_variables"))) roles[name] = "action";
    for (const std::string& name : texts(list_at(sidecar, "sensor_variables"))) roles[name] = "sensor";
    return roles;
}

void _prune(const std::string& ref, std::optional<long long> window, std::optional<double> threshold,
            std::optional<double> keep, const OptionalText& name, const OptionalText& columns) {
    const Resolved resolved = _resolve(ref);
    const std::string& source = resolved.dataset.name;
    // Roles are read once from the record's sidecar and label every report the loop prints.
    const Roles roles = _prune_roles(tarvo_api::contract::parse::plain(resolved.dataset.sidecar));

    // Only what was given is sent: the node fills in its own defaults.
    Json params = Json::object();
    if (window) params["window"] = *window;
    if (threshold) params["threshold"] = *threshold;
    if (keep) params["keep_pct"] = *keep;
    // An empty --columns string is not sent, so the node's default column choice applies.
    if (columns && !columns->empty()) params["columns"] = _split_commas(*columns);

    // Each pass screens with the current params; Adjust merges the typed window, threshold and
    // keep_pct into them, so columns and earlier values carry over between passes.
    for (;;) {
        const Json result = _submit(resolved.api, resolved.org_id, resolved.dataset, k_operation,
                                    {.label = "Screening '" + source + "' for outliers...", .params = params});
        _render_prune_report(result, roles);
        std::vector<std::string> options;
        // Apply is offered only when the preview's episodes_dropped is truthy; otherwise the menu
        // holds just Adjust and Cancel.
        if (pytext::truthy(get(result, "episodes_dropped"))) options.emplace_back(k_prune_apply);
        options.emplace_back(k_prune_adjust);
        options.emplace_back(k_prune_cancel);
        const std::optional<std::string> choice = next_step(options);
        // Leaving the menu is no request to screen again.
        if (!choice || *choice == k_prune_cancel) {
            console().print("Cancelled; nothing written.");
            return;
        }
        if (*choice == k_prune_apply) break;
        const Json typed = _type_prune_params(result);
        for (const auto& [key, value] : typed.items()) params[key] = value;
    }

    // Each call copies params, so apply and name never enter the preview parameters; an absent or
    // empty candidate sends no name.
    const auto write_copy = [&](const std::optional<std::string>& candidate) {
        Json apply = params;
        apply["apply"] = true;
        if (candidate && !candidate->empty()) apply["name"] = *candidate;
        return _submit(resolved.api, resolved.org_id, resolved.dataset, k_operation,
                       {.label = "Writing pruned copy of '" + source + "'...", .params = std::move(apply)});
    };
    // The --name value and a prompt label go to run_named_job together with write_copy, which it
    // calls to submit the apply job; its returned mapping is read below.
    const Json result = platform::ml_jobs::run_named_job(write_copy, name, "Pruned dataset name");

    const Json& made = mapping_at(result, "dataset");
    const std::string made_name = text_unless_null(get(made, "name"), "?");
    // The made name is shell-quoted for the suggested commands, so a name with spaces pastes as
    // one argument.
    const std::string quoted = escape(pytext::shlex_quote(made_name));
    console().print("[green]Pruned[/green] '" + escape(source) + "' -> '" + escape(made_name) + "' (" +
                        escape(text_unless_null(get(made, "episodes_dropped"), "?")) + " episode(s), " +
                        escape(text_unless_null(get(made, "rows_dropped"), "?")) + " row(s) dropped; " +
                        escape(_episodes(get(made, "cycles"))) + " left). Use it with `tarvo data stats " + quoted +
                        "`, `tarvo sim train " + quoted + "`.",
                    {.whole_when_piped = true});  // piped, the commands stay whole for copying
}

Json _type_prune_params(const Json& used) {
    // All three are read before the first question, so a report without them asks nothing.
    const std::string window = used_window(used);
    const double threshold = used_number(used, "threshold");
    const double keep_pct = used_number(used, "keep_pct");
    console().print("[dim]Lower values are more aggressive, higher values more conservative.[/dim]");
    Json typed = Json::object();
    // window must be at least 2, threshold above 0, and keep % above 0 and at most 100; Enter
    // keeps the value the last preview used.
    typed["window"] = _prompt_int("window", window, 2);
    typed["threshold"] = _prompt_float("threshold", threshold);
    typed["keep_pct"] = _prompt_float("keep %", keep_pct, 100.0);
    return typed;
}

void _render_prune_report(const Json& result, const Roles& roles) {
    // rows is reused in the outlier count line below; keep_pct goes through _fmt so a float shows
    // four significant digits, and a missing cycle_seams reads as 0.
    const std::string rows = text_unless_null(get(result, "row_count"), "?");
    console().print("[dim]Rows: " + escape(rows) +
                    "  ·  window=" + escape(text_unless_null(get(result, "window"), "?")) +
                    "  ·  threshold=" + escape(text_unless_null(get(result, "threshold"), "?")) +
                    "  ·  keep=" + escape(_fmt(get(result, "keep_pct"))) +
                    "%  ·  cycle seams: " + escape(text_unless_null(get(result, "cycle_seams"), "0")) + "[/dim]");
    print_outliers(result, roles);
    for (const auto& [name, reason] : mapping_at(result, "skipped").items())
        console().print("  [yellow]skipped[/yellow] " + escape(name) + ": " + escape(pytext::json_str(reason)));

    const Json& flagged = get(result, "rows_with_outliers");
    // A falsy rows_with_outliers, such as absent, null or 0, ends the report before any episode
    // summary.
    if (!pytext::truthy(flagged)) {
        console().print("[green]No outliers found with these parameters.[/green]");
        return;
    }
    console().print(escape(pytext::json_str(flagged)) + " of " + escape(rows) + " rows contain at least one outlier.");
    const std::string episodes = text_or(get(result, "episodes"), "0");
    const std::string keep = escape(_fmt(get(result, "keep_pct")));
    const Json& dropped = list_at(result, "dropped_episodes");
    // Rows can hold outliers while the keep percentage drops no episode; that case is reported in
    // green with no episode table.
    if (dropped.empty()) {
        console().print("[green]Keeping " + keep + "% of " + escape(episodes) + " episode(s) drops none.[/green]");
        return;
    }
    console().print("Keeping " + keep + "% of " + escape(episodes) + " episode(s) drops " +
                    std::to_string(dropped.size()) + " with the highest outlier-row rate (" +
                    escape(text_unless_null(get(result, "rows_dropped"), "?")) + " rows).");
    print_episodes_to_drop(dropped);
}

}  // namespace tarvo_cli::cli::data_commands
