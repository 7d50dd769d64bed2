/*
 * Lists the guidance items of a project chosen interactively and prints them as a table. `_list`
 * asks the platform for the items of the selected project's organization and project, then
 * `_guidance_table` turns them into rows.
 */
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/guidance/internal.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "term/table.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::guidance_commands {

void list() { _list(); }

void _list() {
    // The platform client comes from the shared context; the project must be chosen before
    // listing, because the list call needs both its organization and its id.
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    const auto project = api.projects.cli_select();
    console().print(_guidance_table(api.projects.guidance.list(project.organizationId, project.id)));
}

term::Table _guidance_table(const std::vector<tarvo_api::contract::records::GuidanceItem>& items) {
    term::Table table;
    for (const char* header : {"Name", "Type"}) table.add_column({.header = header});
    // The UUID column keeps each id whole, so it can be copied in one piece.
    table.add_column({.header = "UUID", .kind = term::ColumnKind::whole});
    for (const auto& item : items)
        table.add_row({term::escape(item.name), term::escape(item.type), term::escape(item.id)});
    return table;
}

}  // namespace tarvo_cli::cli::guidance_commands
