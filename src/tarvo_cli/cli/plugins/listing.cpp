/*
 * Lists and deletes a project's plug-in items through `service`, a member pointer into the
 * platform client's projects that selects one plug-in kind. `list` has the user pick a project and
 * prints a table. Each row names the item's latest version, so its versions are first sorted
 * greatest first, either as whole numbers or by a mixed order over JSON values. `delete_` has the
 * user pick an item and logs before and after deleting it. Kind's flags decide the type column,
 * the handling of empty names and whether object types are unwrapped.
 */
#include "tarvo_cli/cli/plugins/listing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "pytext/json.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/kit/option_values.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "term/console.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::plugin_listing {
namespace {

using Json = tarvo_api::services::plugins::Json;

// The value as Python's int() reads it, when it reads one.
std::optional<long long> as_whole(const Json& value) {
    // true and false read as 1 and 0.
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // Unsigned values above the long long range are clamped to its maximum.
        return n > std::uint64_t{std::numeric_limits<long long>::max()} ? std::numeric_limits<long long>::max()
                                                                        : static_cast<long long>(n);
    }
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        const double x = value.get<double>();
        // Infinite values, NaN and magnitudes of 2^63 or more have no whole value; the rest
        // truncate toward zero, so -2.7 gives -2.
        if (!std::isfinite(x) || std::fabs(x) >= 0x1p63) return std::nullopt;
        return static_cast<long long>(std::trunc(x));
    }
    if (value.is_string()) return parse_whole(value.get<std::string>());
    return std::nullopt;
}

// Numbers first, then texts, then anything else.
int rank(const Json& value) {
    if (value.is_number() || value.is_boolean()) return 0;
    if (value.is_string()) return 1;
    return 2;
}

double number(const Json& value) { return value.is_boolean() ? (value.get<bool>() ? 1 : 0) : value.get<double>(); }

// Whether `a` goes before `b`, greatest first.
bool delivered_before(const Json& a, const Json& b) {
    // The lower rank goes first; equal ranks compare within their kind.
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (rank(a) == 0) return number(a) > number(b);
    // Texts compare bytewise, greatest first.
    if (rank(a) == 1) return a.get<std::string>() > b.get<std::string>();
    // Values of rank 2 are all equal, so the stable sort keeps their delivered order.
    return false;
}

std::string shown_type(const Json& type, bool unwrap) {
    // With `unwrap`, an object type holding "value" shows only that value.
    if (unwrap && type.is_object() && type.contains("value")) return pytext::json_str(type.at("value"));
    return pytext::json_str(type);
}

term::Text cell(const std::string& text) { return term::Text::plain(term::visible(text)); }

}  // namespace

std::vector<PluginVersion> latest_first(const std::vector<PluginVersion>& versions, VersionOrder order) {
    // Sorts a copy; the delivered order stays untouched.
    std::vector<PluginVersion> sorted = versions;
    if (order == VersionOrder::whole_numbers) {
        std::stable_sort(sorted.begin(), sorted.end(), [](const PluginVersion& a, const PluginVersion& b) {
            const std::optional<long long> x = as_whole(a.version);
            const std::optional<long long> y = as_whole(b.version);
            // Versions with a whole value come first; those without keep their delivered order
            // among themselves. For example, versions 2, null, 10 sort to 10, 2, null.
            if (x.has_value() != y.has_value()) return x.has_value();
            return x && *x > *y;
        });
    } else {
        std::stable_sort(sorted.begin(), sorted.end(), [](const PluginVersion& a, const PluginVersion& b) {
            return delivered_before(a.version, b.version);
        });
    }
    return sorted;
}

term::Table table(const std::vector<Plugin>& items, const Kind& kind) {
    term::Table shown;
    shown.add_column({.header = "Name"});
    // The Type column exists only for kinds with a type, and each row then adds a cell for it.
    if (kind.has_type) shown.add_column({.header = "Type"});
    shown.add_column({.header = "Version", .kind = term::ColumnKind::whole});
    shown.add_column({.header = "Description"});
    shown.add_column({.header = "UUID", .kind = term::ColumnKind::whole});
    for (const Plugin& item : items) {
        const std::vector<PluginVersion> versions = latest_first(item.versions, kind.order);
        std::string name = item.name.value_or("");
        // Only kinds that ask for it show "unknown" for an absent or empty name; the others show
        // an empty cell.
        if (kind.unknown_for_empty_name && name.empty()) name = "unknown";
        // An absent or empty description shows "unknown".
        const std::string description = item.description.value_or("").empty() ? "unknown" : *item.description;
        std::vector<term::Text> row{cell(name)};
        if (kind.has_type)
            row.push_back(cell(versions.empty() ? "unknown" : shown_type(versions.front().type, kind.unwrap_type)));
        // An item without versions shows version "1"; otherwise the row shows the latest version
        // after sorting.
        row.push_back(cell(versions.empty() ? "1" : pytext::json_str(versions.front().version)));
        row.push_back(cell(description));
        row.push_back(cell(item.id));
        shown.add_styled_row(std::move(row));
    }
    return shown;
}

void list(Service service, const Kind& kind) {
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    const tarvo_api::contract::records::Project project = api.projects.cli_select();
    // Calls the kind's service member on the client's projects for the picked organization and
    // project.
    const std::vector<Plugin> items = (api.projects.*service).list(project.organizationId, project.id);
    term::Console(term::Stream::out).print(table(items, kind));
}

void delete_(Service service, const Kind& kind) {
    const tarvo_core::logging::logger::Logger logger = tarvo_core::logging::logger::get_logger(kind.logger);
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    // The service's own picker returns the organization, the project and the item together.
    const auto [organization_id, project_id, item] = (api.projects.*service).cli_select();
    const std::string noun(kind.noun);
    // A nameless item is logged as 'None'.
    std::string deleting = "Deleting " + noun + " '" + item.name.value_or("None") + "' (";
    if (kind.has_type)
        // The first version as delivered; an item without versions has no type to name.
        deleting +=
            "type: " + (item.versions.empty() ? "unknown" : pytext::json_str(item.versions.front().type)) + ", ";
    logger.info(deleting + "uuid: '" + item.id + "')");
    (api.projects.*service).delete_(organization_id, project_id, item.id);
    logger.info(noun + " deleted successfully!");
}

}  // namespace tarvo_cli::cli::plugin_listing
