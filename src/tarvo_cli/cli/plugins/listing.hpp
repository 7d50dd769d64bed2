#pragma once

// The listing and deletion of a project's plug-ins, shared by the agent,
// orchestrator and perceptor groups: which version is the latest, the table,
// and the deletion's log lines.

#include <string>
#include <string_view>
#include <vector>

#include "tarvo_api/services/plugins.hpp"
#include "tarvo_api/services/projects.hpp"
#include "term/table.hpp"

namespace tarvo_cli::cli::plugin_listing {

using tarvo_api::services::plugins::Plugin;
using tarvo_api::services::plugins::Plugins;
using tarvo_api::services::plugins::PluginVersion;

// How versions are ordered, greatest first; equal ones keep their order.
enum class VersionOrder {
    // As whole numbers (numbers, or texts that read as one); any other value
    // after them, in the order delivered.
    whole_numbers,
    // As delivered: numbers among numbers, texts among texts; numbers come
    // before texts, and anything else (null) last.
    as_delivered,
};

std::vector<PluginVersion> latest_first(const std::vector<PluginVersion>& versions, VersionOrder order);

// What the kind's table shows.
struct Kind {
    std::string_view noun;    // "Agent", as the messages name it
    std::string_view logger;  // the commands' logger
    VersionOrder order;
    bool has_type;                // a "Type" column and the type in the deletion message
    bool unwrap_type;             // a type's "value" stands for it in the table
    bool unknown_for_empty_name;  // "unknown" for an empty or missing name
};

// The table of `items`, one row each in the order given: Name, (Type,)
// Version, Description, UUID; every cell plain text.
term::Table table(const std::vector<Plugin>& items, const Kind& kind);

// Which of the platform client's plug-in services a group uses (&Projects::agents).
using Service = Plugins tarvo_api::services::projects::Projects::*;

// Picks a project with a new platform client and prints its items' table on
// standard output.
void list(Service service, const Kind& kind);

// Picks a project and one of its items (the pick is the only confirmation),
// logs "Deleting <Noun> '<name>' (type: <type>, uuid: '<id>')" (no type for
// kinds without one), deletes it, and logs "<Noun> deleted successfully!".
void delete_(Service service, const Kind& kind);

}  // namespace tarvo_cli::cli::plugin_listing
