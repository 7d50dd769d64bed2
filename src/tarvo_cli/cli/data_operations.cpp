/*
 * Runs the score, stats and suggest commands on a staged dataset. Each command resolves the
 * reference, submits one named operation as a platform job with optional parameters, waits for the
 * result mapping and hands it to its renderer. The renderers read the mapping through the dataset
 * result helpers and print plain lines, tables or a suggestion block to the group console. The
 * comma splitter turns the --metrics text into the stats parameters.
 */
#include "tarvo_cli/cli/data_operations.hpp"

#include <algorithm>
#include <utility>

#include "pytext/json.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/cli/data_commands.hpp"
#include "tarvo_cli/dataset/context.hpp"
#include "tarvo_cli/dataset/ml_jobs.hpp"
#include "tarvo_cli/dataset/result.hpp"
#include "term/table.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::data_commands {
namespace {

// Result mappings are read the way their producer expects (dataset/result).
using namespace dataset::result;
using term::escape;

// Renders any JSON value as display text through pytext's json_str, which is used for scores,
// reasons and role words.
std::string str(const Json& value) { return pytext::json_str(value); }

std::string joined(const std::vector<std::string>& parts) { return pytext::join(", ", parts); }

// Plain lines, as the command-line framework's echo writes them.
void echo(const std::string& line) { console().print(line, {.markup = false, .soft_wrap = true}); }

// A column of the staged CSV as the suggestion sees it.
struct Verdict {
    std::string name;
    // This pointer is into the result mapping given to the renderer, so a Verdict is usable only
    // while that result lives.
    const Json* entry;
};

// Only sensor and action count as staged variables here. A datetime column, or any other role, is
// never counted as kept, dropped or added.
bool is_variable_role(const Json& role) { return role == "sensor" || role == "action"; }

// The label of a column's role; another role word is shown as it is.
std::string role_label(const Json& role) {
    // The last ROLE_LABELS entry has no role, so it matches JSON null and gives "-". "sensor" maps
    // to "sensor", and any other role word falls through to its own text.
    for (const auto& [known, label] : ROLE_LABELS) {
        if (known ? role == *known : role.is_null()) return std::string(label);
    }
    return str(role);
}

}  // namespace

void score(const std::string& ref) { _run_operation("data_score", ref, _render_score); }

void stats(const std::string& ref, const std::optional<std::string>& metrics) {
    // Metric names go to the node as typed; it knows which it computes.
    std::optional<Json> params;
    // When --metrics is absent or empty, no params are sent and the node uses its own set. For
    // example, "min, max,,min" sends ["min","max"].
    if (metrics && !metrics->empty()) params = Json{{"metrics", _split_commas(*metrics)}};
    _run_operation("stats", ref, _render_stats, params);
}

void suggest(const std::string& ref) { _run_operation("core_variables", ref, _render_suggestion); }

Resolved _resolve(const std::string& ref) {
    // The client and organization are moved out of the connection into the result, next to the
    // record that the reference resolves to.
    auto [api, org_id] = dataset::context::connect();
    Dataset record = dataset::context::resolve_dataset(api, org_id, ref);
    return {std::move(api), std::move(org_id), std::move(record)};
}

Json _submit(const APINoCode& api, const std::string& org_id, const Dataset& dataset, const std::string& operation,
             const Submission& submission) {
    // The job names the dataset by its uuid, so it targets the resolved record even when the user
    // typed a name.
    return dataset::ml_jobs::run_job(
        api, org_id, operation, {.label = submission.label, .dataset_uuid = dataset.id, .params = submission.params});
}

void _run_operation(const std::string& operation, const std::string& ref, Render render,
                    const std::optional<Json>& params) {
    const Resolved resolved = _resolve(ref);
    // The spinner label names the operation and the dataset's display name, e.g. "Running stats on
    // 'pumps'...".
    const std::string label = "Running " + operation + " on '" + resolved.dataset.name + "'...";
    const Json result =
        _submit(resolved.api, resolved.org_id, resolved.dataset, operation, {.label = label, .params = params});
    render(result);
}

std::vector<std::string> _split_commas(std::string_view raw) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = raw.find(',', start);
        // When no comma remains, comma is npos, so comma - start wraps to a huge count and substr
        // clamps it to the rest of the string. The last piece is therefore taken whole.
        const std::string piece(pytext::strip(raw.substr(start, comma - start)));
        // Empty pieces and repeats are skipped by a linear search that keeps first-seen order. For
        // example, "a, b,a" gives ["a","b"].
        if (!piece.empty() && std::find(pieces.begin(), pieces.end(), piece) == pieces.end()) pieces.push_back(piece);
        if (comma == std::string_view::npos) return pieces;
        start = comma + 1;
    }
}

void _render_score(const Json& result) {
    const Json* inner = find(result, "report");
    // The scores may sit under a "report" key; when that key exists its mapping is used, otherwise
    // the result itself is the report.
    const Json& report = inner != nullptr ? mapping_or_empty(*inner, "report") : result;
    const Json* overall = find(report, "data_quality_score");
    echo("Data quality score: " + (overall != nullptr ? str(*overall) : "N/A"));
    for (const auto& [name, value] : mapping_at(report, "variables").items()) {
        const Json& variable = mapping_or_empty(value, name);
        const Json* score = find(variable, "quality_score");
        // Any truthy poor_quality value marks the line with [POOR]. An absent flag leaves the line
        // plain.
        const bool poor = pytext::truthy(get(variable, "poor_quality"));
        echo("  " + name + ": " + (score != nullptr ? str(*score) : "N/A") + (poor ? " [POOR]" : ""));
        for (const Json& reason : list_at(variable, "reasons")) echo("    - " + str(reason));
    }
}

void _render_stats(const Json& result) {
    // The source word follows only the node's "cached" flag.
    const std::string source = pytext::truthy(get(result, "cached")) ? "cache" : "computed";
    console().print("[dim]Rows: " + escape(text_unless_null(get(result, "row_count"), "?")) + "  ·  " +
                    escape(_episodes(get(result, "cycles"))) + "  ·  source: " + source + "[/dim]");
    const Json& sensors = mapping_at(result, "sensors");
    const Json& actions = mapping_at(result, "actions");
    if (!sensors.empty()) console().print(_render_table("Sensors", sensors));
    if (!actions.empty()) console().print(_render_table("Actions", actions));
    // The warning appears only when both tables were skipped.
    if (sensors.empty() && actions.empty())
        console().print("[yellow]No sensor or action variables to report.[/yellow]");
}

void _render_suggestion(const Json& result) {
    std::vector<Verdict> drops;
    std::vector<Verdict> adds;
    std::size_t kept = 0;
    // A sensor or action that is eligible counts as kept, and one that is not eligible goes to
    // drops. A column with no role that is eligible goes to adds. Every other column appears
    // nowhere in the report.
    for (const auto& [name, value] : mapping_at(result, "columns").items()) {
        const Json& entry = mapping_or_empty(value, name);
        const Json& role = get(entry, "role");
        const bool eligible = pytext::truthy(get(entry, "eligible"));
        if (is_variable_role(role)) {
            if (eligible) {
                ++kept;
            } else {
                drops.push_back({name, &entry});
            }
        } else if (role.is_null() && eligible) {
            adds.push_back({name, &entry});
        }
    }
    const Json& current = mapping_at(result, "current");
    const Json& recommended = mapping_at(result, "recommended");
    const Json& dropped = mapping_at(result, "dropped");
    const std::vector<std::string> sensors = texts(list_at(recommended, "sensor_variables"));
    const std::vector<std::string> actions = texts(list_at(recommended, "action_variables"));
    // The staged counts come from "current", so a line such as "2 of 3 sensor(s)" compares the
    // recommended list with what was staged.
    const std::size_t staged_sensors = list_at(current, "sensor_variables").size();
    const std::size_t staged_actions = list_at(current, "action_variables").size();

    console().print("[dim]Rows: " + escape(text_unless_null(get(result, "row_count"), "?")) + "[/dim]");
    if (drops.empty() && adds.empty()) {
        console().print("[green]No changes suggested.[/green]");
    } else {
        term::Table table({.title = "Suggested changes", .title_justify = term::Justify::left, .header_style = "bold"});
        table.add_column({.header = "variable", .style = "cyan", .no_wrap = true});
        table.add_column({.header = "role"});
        table.add_column({.header = "score", .justify = term::Justify::right});
        table.add_column({.header = "verdict"});
        table.add_column({.header = "reasons"});
        for (const Verdict& drop : drops) {
            const std::vector<std::string> reasons = texts(list_at(*drop.entry, "reasons"));
            // A drop with no listed reasons still shows "failed checks", so the reasons cell is
            // never blank for a drop.
            table.add_row({escape(drop.name), escape(role_label(get(*drop.entry, "role"))),
                           escape(_fmt(get(*drop.entry, "quality_score"))), "[red]drop[/red]",
                           reasons.empty() ? "failed checks" : escape(joined(reasons))});
        }
        for (const Verdict& add : adds) {
            // Every add was chosen for its null role, so its role cell is built from a null Json
            // and always shows "-".
            table.add_row({escape(add.name), escape(role_label(Json())), escape(_fmt(get(*add.entry, "quality_score"))),
                           "[green]add[/green]", ""});
        }
        console().print(table);
    }
    console().print("Suggested: " + std::to_string(sensors.size()) + " of " + std::to_string(staged_sensors) +
                    " sensor(s), " + std::to_string(actions.size()) + " of " + std::to_string(staged_actions) +
                    " action(s).");
    // The kept count covers only eligible staged sensors and actions, while the total counts every
    // staged one. For example, 4 of 6 means two are dropped.
    console().print("[dim]Keep: " + std::to_string(kept) + " of " + std::to_string(staged_sensors + staged_actions) +
                    " staged variable(s) pass the checks and are not listed above.[/dim]");
    // When no sensor is recommended, the report ends here with a warning, before the dropped lists
    // are checked.
    if (sensors.empty()) {
        console().print("[yellow]No sensor passed the checks.[/yellow]");
        return;
    }
    // Whether any staged variable is dropped is read from the node's "dropped" lists, not from the
    // drops vector built above.
    const bool drops_staged =
        !list_at(dropped, "sensor_variables").empty() || !list_at(dropped, "action_variables").empty();
    if (!drops_staged && adds.empty()) {
        console().print("[green]Every staged sensor and action passed — nothing to change.[/green]");
        return;
    }
    // The leading newline in the first line leaves a blank line before the block. An empty actions
    // list shows "-".
    std::vector<std::string> block = {"\nSuggested core variables:", "  sensors: " + escape(joined(sensors)),
                                      "  actions: " + (actions.empty() ? "-" : escape(joined(actions)))};
    if (!adds.empty()) {
        std::vector<std::string> names;
        for (const Verdict& add : adds) names.push_back(add.name);
        block.push_back("  consider adding: " + escape(joined(names)));
    }
    block.push_back(
        "To use them, stage the CSV again under a new name (`tarvo data stage <csv> --name <name>`) and pick these "
        "roles.");
    console().print(pytext::join("\n", block));
}

}  // namespace tarvo_cli::cli::data_commands
