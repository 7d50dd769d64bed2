/*
 * Lists the organization's staged datasets in its current cluster scope as one table, or prints a
 * hint when there are none. _list_datasets connects, finds the cluster scope, fetches the list and
 * hands it to _datasets_table, which only formats.
 */
#include "tarvo_cli/cli/data/internal.hpp"

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "tarvo_api/contract/parse.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/portal.hpp"
#include "term/table.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::data_commands {

void list_datasets() { _list_datasets(); }

void _list_datasets() {
    const auto [api, org_id] = platform::context::connect();
    std::string cluster_id;
    try {
        cluster_id = platform::portal::cluster_scope(org_id);
    } catch (const platform::portal::PortalError& error) {
        // A portal failure ends the command as exits::Failure carrying the portal's message on the
        // red channel.
        throw exits::Failure{error.what(), exits::Channel::red};
    }
    const auto datasets = api.datasets.list(org_id, cluster_id);
    // With no datasets only the hint is printed, never an empty table.
    if (datasets.empty()) {
        console().print("[yellow]No staged datasets.[/yellow] Stage one with `tarvo data stage <csv>`.",
                        {.soft_wrap = true});
        return;
    }
    console().print(_datasets_table(datasets));
}

term::Table _datasets_table(const std::vector<Dataset>& datasets) {
    term::Table table;
    table.add_column({.header = "name"});
    for (const char* header : {"uuid", "cluster", "rows", "episodes"})
        table.add_column({.header = header, .kind = term::ColumnKind::whole});
    table.add_column({.header = "created by"});
    for (const auto& dataset : datasets) {
        const Json cycles = tarvo_api::contract::parse::plain(dataset.cycles);
        // The episode count comes from the parsed cycles summary; a falsy summary, a non-object or
        // one without count shows "-", as does an absent row count.
        const std::string episodes = pytext::truthy(cycles) && cycles.is_object() && cycles.contains("count")
                                         ? pytext::json_str(cycles["count"])
                                         : "-";
        table.add_row({
            term::escape(dataset.name),
            term::escape(dataset.id),
            term::escape(dataset.clusterId),
            dataset.rowCount ? std::to_string(*dataset.rowCount) : "-",
            term::escape(episodes),
            term::escape(dataset.createdBy),
        });
    }
    return table;
}

}  // namespace tarvo_cli::cli::data_commands
