/*
 * Validates the plug-in at path against the group's accepted plug-in types, which are first copied
 * into strings for the check.
 */
#include "tarvo_cli/cli/plugins/checks.hpp"
#include "tarvo_cli/cli/plugins/internal.hpp"

namespace tarvo_cli::cli::plugin_internal {

void validate(const Group& group, const std::string& path) {
    plugin_checks::validate_plugin(path,
                                   std::vector<std::string>(group.plugin_types.begin(), group.plugin_types.end()));
}

}  // namespace tarvo_cli::cli::plugin_internal
