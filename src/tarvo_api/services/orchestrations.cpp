#include "tarvo_api/services/orchestrations.hpp"

#include "pytext/json.hpp"
#include "tarvo_api/interactive.hpp"
#include "tarvo_api/services/organizations.hpp"
#include "tarvo_api/services/projects.hpp"

namespace tarvo_api::services::orchestrations {

std::vector<Json> Orchestrations::list(const std::string& organization_id, const std::string& project_id) const {
    const Json reply = m_transport->call(
        {.path = transport::path({"organizations", organization_id, "projects", project_id, "orchestrations"})});
    if (!reply.is_array())
        throw common::APIResponseError("The platform's answer to the orchestration list is not a list");
    std::vector<Json> records;
    for (const Json& record : reply) {
        if (!record.is_object() || !record.contains("id"))
            throw common::APIResponseError("The platform's orchestration list holds a record without an id");
        records.push_back(record);
    }
    return records;
}

Selection Orchestrations::cli_select() const {
    const contract::records::Project project = projects::Projects(m_transport).cli_select();
    const std::vector<Json> records = list(project.organizationId, project.id);
    if (records.empty()) throw common::APIError("The project '" + project.name + "' has no orchestration yet.");
    std::vector<std::string> labels;
    for (const Json& record : records)
        labels.push_back(
            organizations::label(pytext::json_str(record.value("name", Json(""))), pytext::json_str(record["id"])));
    return {project.organizationId, project.id, records[interactive::choose("Select an orchestration:", labels)]};
}

}  // namespace tarvo_api::services::orchestrations
