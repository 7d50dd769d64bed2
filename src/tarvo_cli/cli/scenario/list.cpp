/*
 * Lists a project's scenarios. After a project pick, it fetches the project's scenarios and the
 * organization's simulators, then prints one table row per scenario, naming each simulator through
 * the scenario flow's label.
 */
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/scenario/internal.hpp"
#include "tarvo_cli/flows/scenario.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::scenario_commands {
namespace {

// A list holds its entries; a scenario without conditions has none.
std::size_t condition_count(const tarvo_api::contract::records::Json& conditions) {
    // Arrays and objects count their entries; null, text or numbers count as none, e.g. [a, b]
    // gives 2 and null gives 0.
    return conditions.is_array() || conditions.is_object() ? conditions.size() : 0;
}

}  // namespace

const term::Console& console() {
    // Built once on first call and shared by the group's commands.
    static const term::Console instance;
    return instance;
}

void list() { _list(); }

void _list() {
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    const auto project = api.projects.cli_select();
    const auto scenarios = api.projects.scenarios.list(project.organizationId, project.id);
    const auto simulators = api.sims.list(project.organizationId);
    console().print(_scenario_table(scenarios, simulators));
}

term::Table _scenario_table(const std::vector<tarvo_api::contract::records::Scenario>& scenarios,
                            const std::vector<tarvo_api::contract::records::Simulator>& simulators) {
    term::Table table;
    for (const char* header : {"Name", "Simulator"}) table.add_column({.header = header});
    for (const char* header : {"# Conditions", "UUID", "Updated At"})
        table.add_column({.header = header, .kind = term::ColumnKind::whole});
    for (const auto& scenario : scenarios) {
        const std::string simulator = flows::scenario::simulator_label(scenario.simulatorId, simulators);
        // A simulator whose name is not known is shown by its id, which is never broken.
        const bool by_id = simulator == scenario.simulatorId;
        // Every text from the platform is escaped, so markup in names prints as typed. The count
        // needs no escaping because it is only digits, and an empty update time reads unknown.
        table.add_row({term::escape(scenario.name),
                       by_id ? term::Cell::whole(term::escape(simulator)) : term::Cell(term::escape(simulator)),
                       std::to_string(condition_count(scenario.conditions)), term::escape(scenario.id),
                       scenario.updatedAt.empty() ? "unknown" : term::escape(scenario.updatedAt)});
    }
    return table;
}

}  // namespace tarvo_cli::cli::scenario_commands
