/*
 * Runs the node's "core_variables" operation on a staged dataset and renders its verdict. Each
 * entry of the result's "columns" mapping is sorted three ways: a staged sensor or action that is
 * eligible is only counted as kept, one that is not eligible is listed as a drop, and an eligible
 * column with no role is listed as an add. The drops and adds fill one table. Counts of
 * recommended against staged variables follow. A closing block with the suggested set and the
 * restaging command is printed only when at least one sensor passed and something would change.
 */
#include "tarvo_cli/cli/data/internal.hpp"

#include "pytext/json.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/platform/result.hpp"
#include "term/table.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::data_commands {
namespace {

// Result mappings are read the way their producer expects (platform/result).
using namespace platform::result;
using term::escape;

std::string str(const Json& value) { return pytext::json_str(value); }

std::string joined(const std::vector<std::string>& parts) { return pytext::join(", ", parts); }

// A column of the staged CSV as the suggestion sees it.
struct Verdict {
    std::string name;
    // Borrowed, not owned: it is read only inside _render_suggestion, while the result it came
    // from is still alive.
    const Json* entry;
};

// A null role or any other role word is not a variable role, so such columns are never counted as
// kept or listed as drops.
bool is_variable_role(const Json& role) { return role == "sensor" || role == "action"; }

// The label of a column's role; another role word is shown as it is.
std::string role_label(const Json& role) {
    // An entry whose known word is empty labels the null role; otherwise the role must equal that
    // word. A role matching no entry falls through to its JSON text.
    for (const auto& [known, label] : k_role_labels) {
        if (known ? role == *known : role.is_null()) return std::string(label);
    }
    return str(role);
}

}  // namespace

// No parameters are sent; the node screens every column of the staged CSV.
void suggest(const std::string& ref) { _run_operation("core_variables", ref, _render_suggestion); }

void _render_suggestion(const Json& result) {
    std::vector<Verdict> drops;
    std::vector<Verdict> adds;
    std::size_t kept = 0;
    // Columns with some other role word, and unroled columns that are not eligible, fall through
    // every branch and appear nowhere in the report.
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
    // The recommended lists come from the node as they stand and are not rebuilt from the local
    // drops and adds.
    const std::vector<std::string> sensors = texts(list_at(recommended, "sensor_variables"));
    const std::vector<std::string> actions = texts(list_at(recommended, "action_variables"));
    // Staged counts come from the node's "current" lists, so "kept" may be compared with a total
    // that includes other columns.
    const std::size_t staged_sensors = list_at(current, "sensor_variables").size();
    const std::size_t staged_actions = list_at(current, "action_variables").size();

    console().print("[dim]Rows: " + escape(text_unless_null(get(result, "row_count"), "?")) + "[/dim]");
    if (drops.empty() && adds.empty()) {
        console().print("[green]No changes suggested.[/green]");
    } else {
        term::Table table({.title = "Suggested changes", .title_justify = term::Justify::left, .header_style = "bold"});
        table.add_column({.header = "variable", .style = "cyan", .kind = term::ColumnKind::whole});
        table.add_column({.header = "role"});
        table.add_column({.header = "score", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
        table.add_column({.header = "verdict"});
        table.add_column({.header = "reasons"});
        for (const Verdict& drop : drops) {
            const std::vector<std::string> reasons = texts(list_at(*drop.entry, "reasons"));
            // A drop with no reasons from the node still gets a non-empty reasons cell.
            table.add_row({escape(drop.name), escape(role_label(get(*drop.entry, "role"))),
                           escape(_fmt(get(*drop.entry, "quality_score"))), "[red]drop[/red]",
                           reasons.empty() ? "failed checks" : escape(joined(reasons))});
        }
        for (const Verdict& add : adds) {
            // Json() gives the label of the null role, which is the role every add has, and adds
            // carry no reasons.
            table.add_row({escape(add.name), escape(role_label(Json())), escape(_fmt(get(*add.entry, "quality_score"))),
                           "[green]add[/green]", ""});
        }
        console().print(table);
    }
    // With 3 recommended and 5 staged sensors, and 1 of 2 actions, this prints "Suggested: 3 of 5
    // sensor(s), 1 of 2 action(s)."
    console().print("Suggested: " + std::to_string(sensors.size()) + " of " + std::to_string(staged_sensors) +
                    " sensor(s), " + std::to_string(actions.size()) + " of " + std::to_string(staged_actions) +
                    " action(s).");
    console().print("[dim]Keep: " + std::to_string(kept) + " of " + std::to_string(staged_sensors + staged_actions) +
                    " staged variable(s) pass the checks and are not listed above.[/dim]");
    // Returns before the closing block even when adds exist, since a set with no sensor is not
    // offered.
    if (sensors.empty()) {
        console().print("[yellow]No sensor passed the checks.[/yellow]");
        return;
    }
    // Uses the node's "dropped" lists, not the local drops vector, to decide whether the staged
    // set changes.
    const bool drops_staged =
        !list_at(dropped, "sensor_variables").empty() || !list_at(dropped, "action_variables").empty();
    if (!drops_staged && adds.empty()) {
        console().print("[green]Every staged sensor and action passed — nothing to change.[/green]");
        return;
    }
    // The leading newline sets the block apart from the counts above it; an empty action list is
    // shown as "-".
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
