/*
 * Lists a project's orchestrations as raw JSON and runs the terminal picker that walks from
 * organization to project to orchestration. Records are parsed through the local Record type,
 * whose from_json checks only the id. Every other member therefore reaches the caller exactly as
 * the platform sent it.
 */
#include "tarvo_api/services/orchestrations.hpp"

#include "pytext/json.hpp"
#include "tarvo_api/contract/shape.hpp"
#include "tarvo_api/interactive.hpp"
#include "tarvo_api/services/organizations.hpp"
#include "tarvo_api/services/projects.hpp"

namespace tarvo_api::services::orchestrations {
namespace {

// One orchestration as the platform sent it, with an id that can go into the
// job submission's address: text, or the number the platform may send instead.
struct Record {
    Json json;
};

// A numeric id is accepted as it is. Any other id goes through required_text, whose result is
// dropped, so that call serves only as the check for a text id.
void from_json(const Json& json, Record& out) {
    if (!json.is_object()) throw contract::shape::WrongShape("is not an object");
    const auto id = json.find("id");
    if (id == json.end() || !id->is_number()) contract::shape::required_text(json, "id");
    out.json = json;
}

}  // namespace

std::vector<Json> Orchestrations::list(const std::string& organization_id, const std::string& project_id) const {
    std::vector<Json> records;
    // Each parsed record's JSON is moved out, so the list is not copied a second time.
    for (Record& record : transport::read<std::vector<Record>>(
             m_transport->call({.path = transport::path(
                                    {"organizations", organization_id, "projects", project_id, "orchestrations"})}),
             "the orchestration list"))
        records.push_back(std::move(record.json));
    return records;
}

Selection Orchestrations::cli_select() const {
    const contract::records::Project project = projects::Projects(m_transport).cli_select();
    const std::vector<Json> records = list(project.organizationId, project.id);
    // An empty list ends the selection with an APIError naming the project, so choose never gets
    // an empty menu.
    if (records.empty()) throw common::APIError("The project '" + project.name + "' has no orchestration yet.");
    std::vector<std::string> labels;
    // Unlike the organization picker, this menu is shown even for one record. A missing name falls
    // back to empty text, which label shows as "unnamed".
    for (const Json& record : records)
        labels.push_back(
            organizations::label(pytext::json_str(record.value("name", Json(""))), pytext::json_str(record["id"])));
    return {project.organizationId, project.id, records[interactive::choose("Select an orchestration:", labels)]};
}

}  // namespace tarvo_api::services::orchestrations
