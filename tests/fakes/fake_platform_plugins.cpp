// The fake platform's plug-in operations: a project's agents, orchestrators
// and perceptors. State sections "agents", "orchestrators", "perceptors":
// records as the platform sends them, each with its "organizationId" and
// "projectId" (left out of replies); "simulatorSpaces": sim id -> the spaces
// recorded for it ({"sensor_space": {"space", "mappings"}, "action_space": ...}).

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
