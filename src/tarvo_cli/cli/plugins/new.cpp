/*
 * Creates a group's plug-in, asking for a type first only when the group lists types; otherwise
 * the type is empty.
 */
#include "tarvo_cli/cli/plugins/internal.hpp"

namespace tarvo_cli::cli::plugin_internal {

void new_(const Group& group, const NewArgs& args) {
    const std::string type = group.types == nullptr ? "" : pick_type(group.types(), args.type, group.type_title);
    group.create(type, args);
}

}  // namespace tarvo_cli::cli::plugin_internal
