/*
 * Decides a role for each column of a staged CSV. A role recorded in an earlier sidecar becomes
 * the column's starting point in the grid. A column named with a one-letter prefix and an
 * underscore is settled without asking when that role is offered. Every other column starts as
 * ignored in the grid. The grid's answers are merged with the settled roles, then the columns are
 * sorted into FieldRoles in their given order.
 */
#include "tarvo_cli/platform/field_roles.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "tarvo_cli/platform/interactive.hpp"

namespace tarvo_cli::platform::field_roles {
namespace {

// Whether the sidecar lists the column under `key`; anything but a list counts as empty.
bool listed(const Json& sidecar, const char* key, const std::string& column) {
    // A sidecar that is not an object lists nothing.
    if (!sidecar.is_object()) return false;
    const auto list = sidecar.find(key);
    if (list == sidecar.end() || !list->is_array()) return false;
    for (const Json& item : *list)
        if (item.is_string() && item.get_ref<const std::string&>() == column) return true;
    return false;
}

// Lowers only ASCII letters, with no dependence on the locale, unlike std::tolower.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const term::Console& console() {
    static const term::Console instance;
    return instance;
}

bool prompt_has_units(const Json& sidecar) {
    const bool earlier = sidecar.is_object() && sidecar.contains("has_units") && sidecar["has_units"].is_boolean() &&
                         sidecar["has_units"].get<bool>();
    const std::vector<std::string> options =
        earlier ? std::vector<std::string>{"Yes", "No"} : std::vector<std::string>{"No", "Yes"};
    return interactive::select_one(options, "Does this CSV have a units row?") == "Yes";
}

std::optional<std::string> _existing_role(const std::string& column, const Json& sidecar) {
    // Replicas first: they are listed among the sensors too.
    if (listed(sidecar, "replica_variables", column)) return std::string(ROLE_REPLICA);
    if (listed(sidecar, "sensor_variables", column)) return std::string(ROLE_SENSOR);
    if (listed(sidecar, "action_variables", column)) return std::string(ROLE_ACTION);
    if (sidecar.is_object()) {
        const auto datetime = sidecar.find("datetime_column");
        if (datetime != sidecar.end() && datetime->is_string() && datetime->get_ref<const std::string&>() == column) {
            return std::string(ROLE_DATETIME);
        }
    }
    return std::nullopt;
}

std::optional<std::string> _prefix_role(const std::string& column) {
    // Example: "S_temp" gives Sensor and "a_flow" gives Action; "s", "sx_temp" and "x_val" give
    // nothing.
    if (column.size() < 2 || column[1] != '_') return std::nullopt;
    switch (lower(column[0])) {
        case 's':
            return std::string(ROLE_SENSOR);
        case 'r':
            return std::string(ROLE_REPLICA);
        case 'a':
            return std::string(ROLE_ACTION);
        default:
            return std::nullopt;
    }
}

FieldRoles assign_field_roles(const std::vector<std::string>& columns, const Json& sidecar, bool include_action) {
    std::vector<std::string> role_options{std::string(ROLE_NONE), std::string(ROLE_SENSOR), std::string(ROLE_REPLICA)};
    // Action is offered only when include_action is set; otherwise an "a_" column goes to the grid
    // starting on None.
    if (include_action) role_options.emplace_back(ROLE_ACTION);
    role_options.emplace_back(ROLE_DATETIME);
    const auto offered = [&](const std::string& role) {
        return std::find(role_options.begin(), role_options.end(), role) != role_options.end();
    };

    std::map<std::string, std::string> roles;
    std::vector<std::string> asked;
    std::map<std::string, std::string> default_roles;
    const auto ask = [&](const std::string& column, std::string role) {
        // emplace ignores a repeated column name, so a duplicated column appears in the grid only
        // once.
        if (default_roles.emplace(column, std::move(role)).second) asked.push_back(column);
    };
    for (const std::string& column : columns) {
        if (const auto recorded = _existing_role(column, sidecar)) {
            ask(column, offered(*recorded) ? *recorded : std::string(ROLE_NONE));
        } else if (const auto implied = _prefix_role(column); implied && offered(*implied)) {
            // A prefix-settled column bypasses the grid entirely, even when the sidecar gives no
            // role for it.
            roles[column] = *implied;
        } else {
            ask(column, std::string(ROLE_NONE));
        }
    }

    if (!roles.empty()) {
        console().print("[dim]" + std::to_string(roles.size()) +
                        " variables auto-assigned roles, excluded from selection[/dim]");
    }
    if (!asked.empty()) {
        for (auto& [column, role] :
             interactive::select_field_roles(asked, role_options, default_roles, {std::string(ROLE_DATETIME)})) {
            roles[column] = role;
        }
    }

    FieldRoles out;
    for (const std::string& column : columns) {
        // A column the grid gave no role stays where the grid started it: ignored.
        const auto it = roles.find(column);
        const std::string_view role = it == roles.end() ? ROLE_NONE : std::string_view(it->second);
        // A replica goes into both sensors and replicas.
        if (role == ROLE_SENSOR || role == ROLE_REPLICA) out.sensors.push_back(column);
        if (role == ROLE_REPLICA) out.replicas.push_back(column);
        if (role == ROLE_ACTION) out.actions.push_back(column);
        // Only the first Datetime column is kept.
        if (role == ROLE_DATETIME && !out.datetime) out.datetime = column;
    }
    return out;
}

}  // namespace tarvo_cli::platform::field_roles
