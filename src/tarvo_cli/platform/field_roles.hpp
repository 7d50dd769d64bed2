#pragma once

// The role each column of a staged CSV plays in training, and whether the CSV
// has a units row. Columns whose names follow the convention ("s_", "r_",
// "a_" in any letter case) are settled without asking; all others are asked
// together in one grid.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pytext/ordered_json.hpp"
#include "term/console.hpp"

namespace tarvo_cli::platform::field_roles {

using Json = pytext::ordered_json;

// The role labels, as the grid shows them and the role mapping holds them.
inline constexpr std::string_view ROLE_NONE = "None (ignore)";
inline constexpr std::string_view ROLE_SENSOR = "Sensor";
// A sensor whose simulated value replays the CSV; it counts as a sensor too.
inline constexpr std::string_view ROLE_REPLICA = "Replica";
inline constexpr std::string_view ROLE_ACTION = "Action";
// The timestamps column; at most one column holds it.
inline constexpr std::string_view ROLE_DATETIME = "Datetime";

// The module's console (standard output).
const term::Console& console();

// Whether the CSV has a units row; an earlier sidecar's answer is offered first.
bool prompt_has_units(const Json& sidecar);

// The role an earlier sidecar recorded for the column.
std::optional<std::string> _existing_role(const std::string& column, const Json& sidecar);

// The role the column's name implies.
std::optional<std::string> _prefix_role(const std::string& column);

// Every list follows the order of the columns given; a replica is listed in
// `sensors` and in `replicas`.
struct FieldRoles {
    std::vector<std::string> sensors;
    std::vector<std::string> actions;
    std::optional<std::string> datetime;
    std::vector<std::string> replicas;

    bool operator==(const FieldRoles&) const = default;
};

// Settles the conventional columns, asks the rest in one grid (roles of an
// earlier sidecar are where the grid starts, never settled silently).
FieldRoles assign_field_roles(const std::vector<std::string>& columns, const Json& sidecar, bool include_action);

}  // namespace tarvo_cli::platform::field_roles
