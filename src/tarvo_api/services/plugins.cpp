/*
 * Reads and manages a project's plug-ins of one kind. The kind is fixed by the path segment and
 * the noun given at construction, so the same code serves agents, orchestrators and perceptors.
 * The from_json overloads accept loose replies: name and description may be null or non-text, and
 * versions keep version and type unparsed. list, delete_ and upload all address
 * organizations/{org}/projects/{project}/{segment}. cli_select chains the project picker with a
 * menu of that kind's items, and upload sends a multipart form whose reply is the item as stored.
 */
#include "tarvo_api/services/plugins.hpp"

#include "tarvo_api/common.hpp"
#include "tarvo_api/contract/shape.hpp"
#include "tarvo_api/interactive.hpp"
#include "tarvo_api/services/organizations.hpp"
#include "tarvo_api/services/projects.hpp"

namespace tarvo_api::services::plugins {
namespace {

// A missing key yields a null Json, so callers treat absent and null members the same way.
Json member(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it == json.end() ? Json() : *it;
}

std::optional<std::string> optional_text(const Json& json, const char* key) {
    const Json value = member(json, key);
    if (value.is_null()) return std::nullopt;
    // Non-text values keep their JSON text: a name of 7 becomes "7", and true becomes "true".
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

void from_json(const Json& json, PluginVersion& out) {
    if (!json.is_object()) throw contract::shape::WrongShape("is not an object");
    // Neither member is checked; a missing one is stored as null.
    out.version = member(json, "version");
    out.type = member(json, "type");
}

void from_json(const Json& json, Plugin& out) {
    if (!json.is_object()) throw contract::shape::WrongShape("is not an object");
    out.id = contract::shape::text_or_empty(json, "id");
    out.name = optional_text(json, "name");
    out.description = optional_text(json, "description");
    out.versions = contract::shape::read_member<std::vector<PluginVersion>>(json, "versions");
}

std::vector<Plugin> Plugins::list(const std::string& organization_id, const std::string& project_id) const {
    return transport::read<std::vector<Plugin>>(
        m_transport->call(
            {.path = transport::path({"organizations", organization_id, "projects", project_id, m_segment})}),
        "the " + m_noun + " list");
}

void Plugins::delete_(const std::string& organization_id, const std::string& project_id,
                      const std::string& item_id) const {
    // The reply is ignored; only an error raised by call tells the caller the deletion failed.
    m_transport->call(
        {.method = "DELETE",
         .path = transport::path({"organizations", organization_id, "projects", project_id, m_segment, item_id})});
}

std::tuple<std::string, std::string, Plugin> Plugins::cli_select() const {
    const contract::records::Project project = projects::Projects(m_transport).cli_select();
    std::vector<Plugin> items = list(project.organizationId, project.id);
    if (items.empty()) throw common::APIError("The project '" + project.name + "' has no " + m_noun + " yet.");
    std::vector<std::string> labels;
    // A nameless item gets an empty name here, which label turns into "unnamed".
    for (const Plugin& item : items) labels.push_back(organizations::label(item.name.value_or(""), item.id));
    const std::size_t chosen = interactive::choose("Select a " + m_noun + ":", labels);
    // items is not const, so the chosen Plugin is moved into the result instead of copied.
    return {project.organizationId, project.id, std::move(items[chosen])};
}

Plugin Plugins::upload(const std::string& organization_id, const std::string& project_id,
                       const std::filesystem::path& tar_gz, const Upload& project) const {
    http::Multipart form;
    // name, description and type are always sent, even when empty; only version is optional.
    form.fields = {{"name", project.name}, {"description", project.description}, {"type", project.type}};
    // For example, a version of "1.2" adds a fourth field, while an empty one leaves just the
    // three.
    if (!project.version.empty()) form.fields.push_back({"version", project.version});
    form.files.push_back({.name = "file", .path = tar_gz, .content_type = "application/gzip"});
    // Bounded by a stall, not by the whole time: a large project over a slow link still gets there.
    return transport::read<Plugin>(m_transport->call({.method = "POST",
                                                      .path = transport::path({"organizations", organization_id,
                                                                               "projects", project_id, m_segment}),
                                                      .timeout = std::chrono::milliseconds(0),
                                                      .form = std::move(form),
                                                      .stall_timeout = std::chrono::seconds(120)}),
                                   "the " + m_noun + " upload");
}

}  // namespace tarvo_api::services::plugins
