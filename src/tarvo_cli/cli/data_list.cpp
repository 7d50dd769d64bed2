/*
 * Lists the staged datasets in the organization's cluster scope as a table, or prints a hint when
 * there are none. The public entry forwards to its twin, which connects, finds the cluster scope,
 * asks the platform for the datasets and prints one row per dataset. A portal error while finding
 * the cluster ends the command.
 */
#include "tarvo_cli/cli/data_internal.hpp"

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "tarvo_api/contract/parse.hpp"
#include "tarvo_cli/dataset/context.hpp"
#include "tarvo_cli/dataset/portal.hpp"
#include "term/table.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::data_commands {

void list_datasets() { _list_datasets(); }

void _list_datasets() {
    const auto [api, org_id] = dataset::context::connect();
    std::string cluster_id;
    try {
        cluster_id = dataset::portal::cluster_scope(org_id);
    } catch (const dataset::portal::PortalError& error) {
        // A portal error ends the command through exits::Failure, with the portal's own message
        // shown on the red channel.
        throw exits::Failure{error.what(), exits::Channel::red};
    }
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
        // The cycles summary may be null, falsy, not an object or without "count"; each of these
        // shows "-" in the episodes column.
        const Json cycles = tarvo_api::contract::parse::plain(dataset.cycles);
        const std::string episodes = pytext::truthy(cycles) && cycles.is_object() && cycles.contains("count")
                                         ? pytext::json_str(cycles["count"])
                                         : "-";
        // Every text cell goes through escape, so a name or id that contains square brackets
        // prints as written. An absent row count shows "-".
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

}  // namespace tarvo_cli::cli::data_commands
