/*
 * Deletes one picked item of the group's kind through its listing service.
 */
#include "tarvo_cli/cli/plugins/internal.hpp"

namespace tarvo_cli::cli::plugin_internal {

void delete_(const Group& group) { plugin_listing::delete_(group.service, group.kind); }

}  // namespace tarvo_cli::cli::plugin_internal
