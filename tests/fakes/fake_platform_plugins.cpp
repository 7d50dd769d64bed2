// The fake platform's plug-in operations: a project's agents, orchestrators
// and perceptors. State sections "agents", "orchestrators", "perceptors":
// records as the platform sends them, each with its "organizationId" and
// "projectId" (left out of replies); "simulatorSpaces": sim id -> the spaces
// recorded for it ({"sensor_space": {"space", "mappings"}, "action_space": ...});
// "pluginUploads": each package uploaded, with where its archive was kept.

#include "fakes/fake_platform.hpp"

namespace tarvo_fakes {
namespace {

using Json = FakePlatform::Json;

bool in_project(const Json& record, const Request& r) {
    return record.value("organizationId", "") == r.params.at("org") &&
           record.value("projectId", "") == r.params.at("project");
}

void add_kind(FakePlatform& platform, const std::string& segment) {
    const std::string path = "/v1/organizations/{org}/projects/{project}/" + segment;
    platform.route("GET", path, "projects." + segment + ".list", [segment](const Request& r, Json& state) {
        Json listed = Json::array();
        for (const Json& record : state.value(segment, Json::array())) {
            if (!in_project(record, r)) continue;
            Json shown = record;
            shown.erase("organizationId");
            shown.erase("projectId");
            listed.push_back(shown);
        }
        return Reply::json(listed);
    });
    platform.route("DELETE", path + "/{item}", "projects." + segment + ".delete",
                   [segment](const Request& r, Json& state) {
                       Json& records = state[segment];
                       for (auto it = records.begin(); it != records.end(); ++it) {
                           if (in_project(*it, r) && it->value("id", "") == r.params.at("item")) {
                               records.erase(it);
                               return Reply::no_content();
                           }
                       }
                       return error_reply(404, "No such " + segment, "not_found");
                   });
    // A package makes a new item, or a new version of the project's item of that name.
    platform.route("POST", path, "projects." + segment + ".upload", [segment](const Request& r, Json& state) {
        const FormPart* file = r.part("file");
        const FormPart* name = r.part("name");
        if (file == nullptr || !file->is_file() || name == nullptr || name->value.empty())
            return error_reply(422, "file and name are required", "invalid_request");
        // Ids first: adding a section to the state moves the others.
        const std::string new_id = segment + "-" + std::to_string(next_number(state));
        Json& records = state[segment];
        Json* item = nullptr;
        for (Json& record : records)
            if (in_project(record, r) && record.value("name", "") == name->value) item = &record;
        if (item == nullptr) {
            records.push_back({{"id", new_id},
                               {"name", name->value},
                               {"description", r.fields.value("description", "")},
                               {"versions", Json::array()},
                               {"organizationId", r.params.at("org")},
                               {"projectId", r.params.at("project")}});
            item = &records.back();
        }
        Json& versions = (*item)["versions"];
        Json version = {{"version", r.fields.contains("version") ? r.fields["version"] : Json(versions.size() + 1)}};
        if (segment != "perceptors") version["type"] = r.fields.value("type", "");
        versions.push_back(version);
        Json shown = *item;
        shown.erase("organizationId");
        shown.erase("projectId");
        state["pluginUploads"].push_back({{"kind", segment},
                                          {"id", shown["id"]},
                                          {"name", name->value},
                                          {"type", r.fields.value("type", Json())},
                                          {"version", r.fields.value("version", Json())},
                                          {"size", file->size},
                                          {"md5", file->md5},
                                          {"saved", file->saved.string()}});
        return Reply::json(shown, 201);
    });
}

}  // namespace

void add_plugin_routes(FakePlatform& platform) {
    for (const char* segment : {"agents", "orchestrators", "perceptors"}) add_kind(platform, segment);
    platform.route(
        "GET", "/v1/organizations/{org}/simulators/{sim}/spaces", "sim_spaces.get", [](const Request& r, Json& state) {
            return Reply::json(state.value("simulatorSpaces", Json::object()).value(r.params.at("sim"), Json()));
        });
}

}  // namespace tarvo_fakes
