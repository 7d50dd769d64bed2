// The fake platform's simulator publishing and catalogue operations.

#include "fakes/fake_platform.hpp"

namespace tarvo_fakes {
namespace {

using Json = FakePlatform::Json;

// Fakes the simulator catalogue: lookup by name, creation, implementation upload and retrieval,
// all kept in state["simulators"] and scoped by organizationId. Creation appends a record with an
// empty version list. Each upload appends a BUILDING version to that simulator and a description
// of the file to state["implementations"]. Lookup by id goes through simulator, which returns a
// pointer into the state so uploads can change the record in place. Lookup by name goes through
// in_organization. Tests can queue replies that stand in for the upload's normal answer, and each
// queued reply is used for one upload.
Json* simulator(Json& state, const std::string& org, const std::string& id) {
    for (Json& record : state["simulators"])
        if (record.value("id", "") == id && record.value("organizationId", "") == org) return &record;
    return nullptr;
}

}  // namespace

// State: "simulators" gain records and versions; "implementations" keeps each
// upload: {"simulatorId", "type", "size", "md5", "saved"} ("saved" only when
// the test keeps uploads). "implementationAnswers": replies the next uploads
// give instead of {"simulatorImplementationId"}, in order (null: no body).
void add_simulator_publish_routes(FakePlatform& platform) {
    platform.route("GET", "/v1/organizations/{org}/simulators/by-name/{name}", "sims.get_by_name",
                   [](const Request& r, Json& state) {
                       // The first simulator of that organization with the exact name wins.
                       for (const Json& sim : in_organization(state, "simulators", r.params.at("org")))
                           if (sim.value("name", "") == r.params.at("name")) return Reply::json(sim);
                       // No match answers 200 with a JSON null body rather than 404.
                       return Reply::json(nullptr);
                   });

    platform.route("POST", "/v1/organizations/{org}/simulators", "sims.create", [](const Request& r, Json& state) {
        // Checking is_object first keeps value from being used on a non-object. The default Json
        // also keeps a missing name from throwing before is_string rejects it.
        if (!r.fields.is_object() || !r.fields.value("name", Json()).is_string() ||
            r.fields["name"].get<std::string>().empty())
            return error_reply(422, "name is required", "invalid_request");
        // Not "sim-<n>": fixtures name their own sims so.
        Json record = {{"id", "simulator-" + std::to_string(next_number(state))},
                       {"organizationId", r.params.at("org")},
                       {"name", r.fields["name"]},
                       {"description", r.fields.value("description", "")},
                       {"type", "zip"},
                       {"versions", Json::array()}};
        // The stored record is returned whole, organizationId included, and its type is always
        // "zip" whatever the body says.
        state["simulators"].push_back(record);
        return Reply::json(record, 201);
    });

    platform.route("POST", "/v1/organizations/{org}/simulators/{sim}/implementations", "sims.create_impl",
                   [](const Request& r, Json& state) {
                       Json* sim = simulator(state, r.params.at("org"), r.params.at("sim"));
                       // An unknown simulator gives 404 before the form is looked at.
                       if (sim == nullptr) return error_reply(404, "No such simulator", "not_found");
                       const FormPart* file = r.part("file");
                       const FormPart* type = r.part("type");
                       // The "file" part must be a file part, while "type" may be any part; its
                       // text becomes the version's type.
                       if (file == nullptr || !file->is_file() || type == nullptr)
                           return error_reply(422, "file and type are required", "invalid_request");
                       const std::string id = "impl-" + std::to_string(next_number(state));
                       Json& versions = (*sim)["versions"];
                       // A record without a usable versions array, such as a fixture's, gets an
                       // empty one before the append.
                       if (!versions.is_array()) versions = Json::array();
                       // The version number is the count before the append plus one: a simulator
                       // holding two versions gets version 3.
                       versions.push_back({{"version", versions.size() + 1},
                                           {"configurationStatus", "BUILDING"},
                                           {"type", type->value},
                                           {"dataJson", nullptr}});
                       // The upload is recorded even when a queued answer replaces the reply
                       // below, so tests can check what arrived in either case.
                       state["implementations"].push_back({{"id", id},
                                                           {"simulatorId", r.params.at("sim")},
                                                           {"type", type->value},
                                                           {"size", file->size},
                                                           {"md5", file->md5},
                                                           {"saved", file->saved.string()}});
                       Json& answers = state["implementationAnswers"];
                       if (answers.is_array() && !answers.empty()) {
                           // Queued answers are used first-in, first-out. A null entry gives 204
                           // with no body, and anything else is sent as-is with 201 in place of
                           // the id.
                           const Json answer = answers.front();
                           answers.erase(answers.begin());
                           return answer.is_null() ? Reply::no_content() : Reply::json(answer, 201);
                       }
                       return Reply::json({{"simulatorImplementationId", id}}, 201);
                   });

    platform.route("GET", "/v1/organizations/{org}/simulators/{sim}", "sims.retrieve",
                   [](const Request& r, Json& state) {
                       const Json* sim = simulator(state, r.params.at("org"), r.params.at("sim"));
                       if (sim == nullptr) return error_reply(404, "No such simulator", "not_found");
                       // Retrieval returns the stored record whole, versions included.
                       return Reply::json(*sim);
                   });
}

}  // namespace tarvo_fakes
