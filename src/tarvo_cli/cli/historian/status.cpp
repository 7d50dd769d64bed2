#include "tarvo_cli/cli/historian/internal.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/containers/docker_historian.hpp"
#include "tarvo_core/networking/serializer_json.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::historian_commands {
namespace {

namespace docker = tarvo_core::containers::docker;
namespace docker_historian = tarvo_core::containers::docker_historian;

// A value of the container's information: text as it is, absent as nothing, anything else as JSON.
std::optional<std::string> value_of(const Json& info, const char* key) {
    const auto found = info.find(key);
    if (found == info.end() || found->is_null()) return std::nullopt;
    return found->is_string() ? found->get<std::string>() : tarvo_core::networking::serializer_json::compact(*found);
}

// Its table cell: an absent value leaves the cell empty; engine text is never markup.
std::string cell(const Json& info, const char* key) { return term::escape(value_of(info, key).value_or("")); }

// The moniker on a line of its own, printed as it stands.
std::optional<std::string> print_moniker(const Json& info) {
    std::optional<std::string> moniker = value_of(info, "moniker");
    console().print(moniker.value_or(""), {.markup = false});
    return moniker;
}

}  // namespace

std::optional<std::string> status(bool moniker_historian, bool moniker_emqx, bool is_docker_host, bool return_str) {
    // Both looked up before anything is printed.
    const Json emqx = docker::get_info_container(docker_historian::CONTAINER_EMQX_NAME, is_docker_host);
    const Json historian = docker::get_info_container(docker_historian::CONTAINER_HISTORIAN_NAME, is_docker_host);
    if (moniker_historian) {
        std::optional<std::string> moniker = print_moniker(historian);
        if (return_str) return moniker;
    }
    if (moniker_emqx) {
        std::optional<std::string> moniker = print_moniker(emqx);
        if (return_str) return moniker;
    }
    console().print(_status_table(emqx, historian));
    return std::nullopt;
}

term::Table _status_table(const Json& emqx, const Json& historian) {
    term::Table table;
    // Nothing is cut: each value is to be copied whole. Addresses and folders are never broken.
    for (const char* header : {"Service", "Container Name", "Status"})
        table.add_column({.header = header, .overflow = term::Overflow::fold});
    table.add_column({.header = "Connection Details", .kind = term::ColumnKind::whole});
    table.add_column({.header = "Ports", .overflow = term::Overflow::fold});
    table.add_row({"EMQX", "emqx", cell(emqx, "status"), cell(emqx, "moniker"), cell(emqx, "ports")});
    table.add_row({"Historian", "historian", cell(historian, "status"), cell(historian, "historian_output")});
    return table;
}

}  // namespace tarvo_cli::cli::historian_commands
