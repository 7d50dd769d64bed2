/*
 * Lists the items of the group's kind in a picked project as a table.
 */
#include "tarvo_cli/cli/plugins/internal.hpp"

namespace tarvo_cli::cli::plugin_internal {

void list(const Group& group) { plugin_listing::list(group.service, group.kind); }

}  // namespace tarvo_cli::cli::plugin_internal
