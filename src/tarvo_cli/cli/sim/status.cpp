#include <stdexcept>
#include <string>

#include "tarvo_cli/cli/kit/error_kind.hpp"
#include "tarvo_cli/cli/sim/containers_internal.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/networking/serializer_json.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::sim_commands {
namespace {

namespace docker = tarvo_core::containers::docker;

// A value of a record as the table shows it: text as it is, anything else as JSON.
std::string cell_text(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || found->is_null()) return {};
    return found->is_string() ? found->get<std::string>() : tarvo_core::networking::serializer_json::compact(*found);
}

// A member the table cannot do without.
std::string required_text(const Json& info, const char* key) {
    const auto found = info.find(key);
    if (found == info.end() || !found->is_string())
        throw std::out_of_range("the container's information has no '" + std::string(key) + "'");
    return found->get<std::string>();
}

}  // namespace

void status(const OptionalText& sim_name, bool moniker) {
    if (!sim_name) {
        status_all();
        return;
    }
    const Json info = docker::get_info_container(*sim_name);
    if (moniker) {
        // Printed as it stands: an address is not markup.
        console().print(cell_text(info, "moniker"), {.markup = false});
        return;
    }
    console().print(tarvo_core::networking::serializer_json::SerializerJson().serialize(info),
                    {.markup = false, .soft_wrap = true});
}

void status_all() {
    std::vector<Json> rows;
    try {
        for (const Json& record : docker::sim_list_running()) {
            const Json info = docker::get_info_container(cell_text(record, "name"));
            // Removed by another command since the listing: it no longer runs.
            if (docker::is_not_found(info)) continue;
            rows.push_back({{"name", required_text(info, "name")},
                            {"image", required_text(info, "image")},
                            {"moniker", required_text(info, "moniker")},
                            {"ports", cell_text(record, "ports")},
                            {"historian", _historian_enabled(record)},
                            {"version", cell_text(record, "version")}});
        }
    } catch (const std::exception& error) {
        // The command still ends normally; the failure is shown, not hidden in a log level.
        console_err().print("[red]Error (" + term::escape(error_kind(error)) + "): " + term::escape(error.what()) +
                            "[/red]");
        return;
    }
    console().print(_status_table(rows));
}

bool _historian_enabled(const Json& record) {
    const auto env = record.find("env");
    if (env == record.end() || !env->is_array()) return false;
    for (const Json& entry : *env) {
        if (entry.is_string() && entry.get<std::string>().find("IS_HISTORIAN_ENABLED=1") != std::string::npos)
            return true;
    }
    return false;
}

term::Table _status_table(const std::vector<Json>& rows) {
    term::Table table;
    // Nothing is cut: each value is to be copied whole. Addresses are never broken; the table grows instead.
    for (const char* header : {"Name", "Image"}) table.add_column({.header = header, .overflow = term::Overflow::fold});
    table.add_column({.header = "Address", .kind = term::ColumnKind::whole});
    table.add_column({.header = "Ports", .overflow = term::Overflow::fold});
    for (const char* header : {"Historian Enabled", "Version"})
        table.add_column({.header = header, .kind = term::ColumnKind::whole});
    for (const Json& row : rows) {
        table.add_row({term::escape(row["name"].get<std::string>()), term::escape(row["image"].get<std::string>()),
                       term::escape(row["moniker"].get<std::string>()), term::escape(row["ports"].get<std::string>()),
                       row["historian"].get<bool>() ? "True" : "False",
                       term::escape(row["version"].get<std::string>())});
    }
    return table;
}

}  // namespace tarvo_cli::cli::sim_commands
