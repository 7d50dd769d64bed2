// The fake platform's scenarios of a project (beside those a clustering's conversion publishes).

#include <cstdio>
#include <optional>

#include "fakes/fake_platform.hpp"

namespace tarvo_fakes {
namespace {

using Json = FakePlatform::Json;

// Serves listing, fetching, creating and updating a project's scenarios, which are kept in the
// shared state's "scenarios" array. Each stored record carries projectId and organizationId taken
// from the path, and every reply strips both through shown. Lookups match the scenario id together
// with the project and organization from the route parameters. Listing and creating first require
// the project to exist under that organization in state["projects"]. Creating and updating both go
// through write, which checks the whole body before it changes anything.
Json& scenarios(Json& state) {
    Json& list = state["scenarios"];
    // A missing or non-array value is replaced by an empty array, so callers can iterate and
    // push_back; even a plain read therefore leaves "scenarios" in the state.
    if (!list.is_array()) list = Json::array();
    return list;
}

// A project counts only under the organization named in the path, so the same id under another
// organization gives false.
bool has_project(Json& state, const Request& r) {
    for (const Json& project : state["projects"])
        if (project.value("id", "") == r.params.at("project") &&
            project.value("organizationId", "") == r.params.at("org"))
            return true;
    return false;
}

// All three keys must match, so a scenario id asked for under another project or organization is
// not found and the caller answers 404.
Json* find(Json& state, const Request& r) {
    for (Json& scenario : scenarios(state))
        if (scenario.value("id", "") == r.params.at("scenario") &&
            scenario.value("projectId", "") == r.params.at("project") &&
            scenario.value("organizationId", "") == r.params.at("org"))
            return &scenario;
    return nullptr;
}

// Takes the record by value, so only the copy loses the ownership keys and the stored record keeps
// them.
Json shown(Json record) {
    record.erase("projectId");
    record.erase("organizationId");
    return record;
}

std::string updated_at(long long n) {
    char text[32];
    // Only minutes and seconds vary: n = 75 gives "10:01:15Z". Minutes wrap modulo 60, so n = 3675
    // gives the same text again. The 32-byte buffer holds the fixed-length result.
    std::snprintf(text, sizeof(text), "2026-02-01T10:%02lld:%02lldZ", (n / 60) % 60, n % 60);
    return text;
}

// Name, simulator and conditions from the body; a refusal when one is missing or of the wrong kind.
std::optional<Reply> write(const Request& r, Json& state, Json& scenario) {
    // The checks run in order (name, simulatorId, conditions) and the first failure is the reply,
    // so a body missing all three is refused only for its name.
    const Json& body = r.fields;
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string() ||
        body["name"].get<std::string>().empty())
        return error_reply(422, "name is required", "invalid_request");
    if (!body.contains("simulatorId") || !body["simulatorId"].is_string())
        return error_reply(422, "simulatorId is required", "invalid_request");
    if (!body.contains("conditions") || !body["conditions"].is_array())
        return error_reply(422, "conditions must be a list", "invalid_request");
    // Fields are copied only after every check has passed, so a refused update leaves the stored
    // record exactly as it was.
    scenario["name"] = body["name"];
    scenario["simulatorId"] = body["simulatorId"];
    scenario["conditions"] = body["conditions"];
    // Each successful write, whether it creates or updates, stamps a fresh updatedAt from the
    // state's counter.
    scenario["updatedAt"] = updated_at(next_number(state));
    return std::nullopt;
}

}  // namespace

void add_scenario_routes(FakePlatform& platform) {
    const std::string list = "/v1/organizations/{org}/projects/{project}/scenarios";

    platform.route("GET", list, "projects.scenarios.list", [](const Request& r, Json& state) {
        // Only a missing project gives 404; an existing project with no scenarios answers an empty
        // array.
        if (!has_project(state, r)) return error_reply(404, "No such project", "not_found");
        Json out = Json::array();
        for (const Json& scenario : scenarios(state))
            if (scenario.value("projectId", "") == r.params.at("project") &&
                scenario.value("organizationId", "") == r.params.at("org"))
                out.push_back(shown(scenario));
        return Reply::json(out);
    });

    platform.route("GET", list + "/{scenario}", "projects.scenarios.get", [](const Request& r, Json& state) {
        const Json* scenario = find(state, r);
        if (scenario == nullptr) return error_reply(404, "No such scenario", "not_found");
        return Reply::json(shown(*scenario));
    });

    platform.route("POST", list, "projects.scenarios.create", [](const Request& r, Json& state) {
        if (!has_project(state, r)) return error_reply(404, "No such project", "not_found");
        // The ownership keys come from the path and never from the body, so a request body cannot
        // move a scenario to another project.
        Json scenario = {{"id", "scenario-" + std::to_string(next_number(state))},
                         {"projectId", r.params.at("project")},
                         {"organizationId", r.params.at("org")}};
        // On refusal the local record is dropped without being appended, so a rejected create
        // leaves no trace in the list.
        if (auto refused = write(r, state, scenario)) return *refused;
        scenarios(state).push_back(scenario);
        return Reply::json(shown(scenario), 201);
    });

    platform.route("PUT", list + "/{scenario}", "projects.scenarios.update", [](const Request& r, Json& state) {
        Json* scenario = find(state, r);
        if (scenario == nullptr) return error_reply(404, "No such scenario", "not_found");
        // The write goes through the pointer into the state's own array, so the change persists
        // for later gets and lists.
        if (auto refused = write(r, state, *scenario)) return *refused;
        return Reply::json(shown(*scenario));
    });
}

}  // namespace tarvo_fakes
