// The fake platform's guidance library: items of a project and uploaded reward code.

#include <algorithm>
#include <iterator>
#include <optional>

#include "fakes/fake_platform.hpp"

namespace tarvo_fakes {
namespace {

using Json = FakePlatform::Json;

// The only types create accepts; a missing or non-text type becomes an empty string and is refused
// like any unknown one.
const char* const k_types[] = {"goal", "constraint", "successCriteria", "reward"};

// Returns the named section, first putting an empty array in place of a missing or non-array
// value, so even read-only routes leave that section in the state.
Json& section(Json& state, const char* name) {
    Json& list = state[name];
    if (!list.is_array()) list = Json::array();
    return list;
}

// A project counts only when both its id and its organizationId match the path, so the same
// project id under another organization is unknown here; the state is taken by reference because
// section may add the projects list.
bool has_project(Json& state, const Request& r) {
    for (const Json& project : section(state, "projects"))
        if (project.value("id", "") == r.params.at("project") &&
            project.value("organizationId", "") == r.params.at("org"))
            return true;
    return false;
}

// Stored items carry their owner ids; an item belongs to the path's project only when both ids
// match.
bool in_project(const Json& record, const Request& r) {
    return record.value("projectId", "") == r.params.at("project") &&
           record.value("organizationId", "") == r.params.at("org");
}

// Works on a copy, so the stored record keeps the owner ids that replies leave out.
Json shown(Json record) {
    record.erase("projectId");
    record.erase("organizationId");
    return record;
}

// The members an item carries beside its name and type: conditions or a reward's code.
std::optional<Reply> write_content(const Request& r, Json& item) {
    // Only members present in the body are written and the rest keep their value, so an update
    // with an empty object returns the item unchanged.
    if (!r.fields.is_object()) return error_reply(422, "The body must be an object", "invalid_request");
    if (r.fields.contains("conditions")) {
        // A single condition object is accepted as well as a list, and either is stored as sent.
        if (!r.fields["conditions"].is_array() && !r.fields["conditions"].is_object())
            return error_reply(422, "conditions must be a condition or a list of them", "invalid_request");
        item["conditions"] = r.fields["conditions"];
    }
    if (r.fields.contains("dataUrl")) {
        if (!r.fields["dataUrl"].is_string()) return error_reply(422, "dataUrl must be text", "invalid_request");
        item["dataUrl"] = r.fields["dataUrl"];
    }
    return std::nullopt;
}

}  // namespace

void add_guidance_routes(FakePlatform& platform) {
    const std::string items = "/v1/organizations/{org}/projects/{project}/guidance";

    // An unknown project answers 404; a known one answers its items, possibly an empty list.
    platform.route("GET", items, "projects.guidance.list", [](const Request& r, Json& state) {
        if (!has_project(state, r)) return error_reply(404, "No such project", "not_found");
        Json out = Json::array();
        for (const Json& item : section(state, "guidance"))
            if (in_project(item, r)) out.push_back(shown(item));
        return Reply::json(out);
    });

    platform.route("GET", items + "/by-name", "projects.guidance.get_by_name", [](const Request& r, Json& state) {
        if (!has_project(state, r)) return error_reply(404, "No such project", "not_found");
        const auto name = r.query_value("name");
        const auto type = r.query_value("type");
        // Both query values are needed; a pair that matches no item answers null rather than 404.
        if (!name || !type) return error_reply(422, "name and type are required", "invalid_request");
        for (const Json& item : section(state, "guidance"))
            if (in_project(item, r) && item.value("name", "") == *name && item.value("type", "") == *type)
                return Reply::json(shown(item));
        return Reply::json(nullptr);
    });

    platform.route("POST", items, "projects.guidance.create", [](const Request& r, Json& state) {
        if (!has_project(state, r)) return error_reply(404, "No such project", "not_found");
        const Json& body = r.fields;
        if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
            return error_reply(422, "name is required", "invalid_request");
        const std::string type = body.value("type", Json()).is_string() ? body["type"].get<std::string>() : "";
        if (std::find(std::begin(k_types), std::end(k_types), type) == std::end(k_types))
            return error_reply(422, "Unknown guidance type", "invalid_request");
        // Names are unique per type within a project: the same name under another type is
        // accepted, while the same name and type again gives 409.
        for (const Json& item : section(state, "guidance"))
            if (in_project(item, r) && item["name"] == body["name"] && item["type"] == type)
                return error_reply(409, "The project has this item already", "guidance_exists");
        // The id comes from next_number before the content is checked; conditions and dataUrl
        // start as null and stay so unless the body sets them.
        Json item = {{"id", "guidance-" + std::to_string(next_number(state))},
                     {"name", body["name"]},
                     {"type", type},
                     {"conditions", nullptr},
                     {"dataUrl", nullptr},
                     {"projectId", r.params.at("project")},
                     {"organizationId", r.params.at("org")}};
        // A refused body leaves nothing stored, since the item is pushed only after this check.
        if (auto refused = write_content(r, item)) return *refused;
        section(state, "guidance").push_back(item);
        return Reply::json(shown(item), 201);
    });

    // There is no project check, so an unknown project or organization ends in the same 404 as an
    // unknown item.
    platform.route("PATCH", items + "/{item}", "projects.guidance.update", [](const Request& r, Json& state) {
        for (Json& item : section(state, "guidance")) {
            if (!in_project(item, r) || item.value("id", "") != r.params.at("item")) continue;
            // Naming name or type in the body is refused even with the current values, and only
            // once the item has been found.
            if (r.fields.is_object() && (r.fields.contains("name") || r.fields.contains("type")))
                return error_reply(422, "An item keeps its name and type", "invalid_request");
            if (auto refused = write_content(r, item)) return *refused;
            return Reply::json(shown(item));
        }
        return error_reply(404, "No such guidance item", "not_found");
    });

    platform.route("POST", "/v1/organizations/{org}/projects/{project}/guidance-files",
                   "projects.guidance.upload_reward_file", [](const Request& r, Json& state) {
                       if (!has_project(state, r)) return error_reply(404, "No such project", "not_found");
                       const FormPart* file = r.part("file");
                       if (file == nullptr || !file->is_file())
                           return error_reply(422, "file is required", "invalid_request");
                       // For example, a next number of 7 and a file named reward.py give
                       // guidance-files/7/reward.py.
                       const std::string url =
                           "guidance-files/" + std::to_string(next_number(state)) + "/" + file->filename;
                       // The upload is only recorded with the file's size and md5; no guidance
                       // item is created or changed, and the reply carries just the dataUrl.
                       section(state, "guidanceFiles")
                           .push_back({{"dataUrl", url},
                                       {"filename", file->filename},
                                       {"size", file->size},
                                       {"md5", file->md5},
                                       {"projectId", r.params.at("project")}});
                       return Reply::json({{"dataUrl", url}}, 201);
                   });
}

}  // namespace tarvo_fakes
