/*
 * Lists the organization's clusterings as a table, optionally only those of one dataset. A REF is
 * resolved to a dataset id that filters the platform's listing. An empty listing prints the shared
 * notice and returns normally. Otherwise each clustering becomes one row of id, label, dataset and
 * creation time, with the text escaped so that any markup in it prints as literal text.
 */
#include "tarvo_cli/cli/cluster/internal.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "term/table.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::cluster_commands {

void list_clusterings(const OptionalText& ref) { _list_clusterings(ref); }

void _list_clusterings(const OptionalText& ref) {
    const auto [api, org_id] = platform::context::connect();
    OptionalText dataset_uuid;
    // An empty REF is treated like an absent one, so nothing is filtered.
    if (ref && !ref->empty()) dataset_uuid = platform::context::resolve_dataset(api, org_id, *ref).id;

    const auto clusterings = platform::context::list_clusterings(api, org_id, dataset_uuid);
    if (clusterings.empty()) {
        console().print(std::string(k_no_clusterings), {.soft_wrap = true});
        // Unlike _pick_clustering, an empty listing is no failure here.
        return;
    }
    console().print(_clusterings_table(clusterings));
}

term::Table _clusterings_table(const std::vector<SimulatorJob>& clusterings) {
    term::Table table;
    table.add_column({.header = "id", .kind = term::ColumnKind::whole});
    table.add_column({.header = "clustering"});
    table.add_column({.header = "dataset"});
    table.add_column({.header = "created", .kind = term::ColumnKind::whole});
    for (const SimulatorJob& job : clusterings) {
        table.add_row({
            term::escape(job.id),
            term::escape(_clustering_label(job)),
            // A dataset without a name is shown by its id, which is never broken.
            job.datasetName.empty() ? term::Cell::whole(term::escape(job.datasetUuid)) : term::escape(job.datasetName),
            job.createdAt.empty() ? "-" : term::escape(job.createdAt),
        });
    }
    return table;
}

}  // namespace tarvo_cli::cli::cluster_commands
