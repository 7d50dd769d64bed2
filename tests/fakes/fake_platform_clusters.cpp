// The fake platform's compute clusters: registration, the exchange of a
// cluster's controller credential for its token, and deletion as the cluster.
//
// State sections (made on first use):
//   clusters        {"id", "name", "controllerCredential", "organizationId" (null when
//                   managed), "managed", "development", "grantOrganizationIds"}
//   clusterTokens   access token -> the cluster it acts as (also in "tokens")

#include "fakes/fake_platform.hpp"

namespace tarvo_fakes {
namespace {

using Json = FakePlatform::Json;

// Creates a missing section with `empty` and returns a reference into the state.
Json& section(Json& state, const char* name, const Json& empty) {
    if (!state.contains(name)) state[name] = empty;
    return state[name];
}

// The pointer points into the clusters array, so it becomes invalid once that array grows.
Json* find_cluster(Json& state, const std::string& id) {
    for (Json& cluster : section(state, "clusters", Json::array()))
        if (cluster.value("id", "") == id) return &cluster;
    return nullptr;
}

// A missing or non-string field gives "".
std::string text_field(const Request& r, const char* key) {
    return r.fields.is_object() && r.fields.contains(key) && r.fields[key].is_string()
               ? r.fields[key].get<std::string>()
               : "";
}

// For example, with nextNumber at 4 and no id or name, the cluster becomes "cluster-4", "cluster
// 4" with "controller-secret-4". A number is consumed even when an id is given. Registering again
// replaces the whole record and issues a new credential, so the old credential then fails the
// exchange.
Json registered(Json& state, Json cluster) {
    const long long n = next_number(state);
    if (cluster.value("id", "").empty()) cluster["id"] = "cluster-" + std::to_string(n);
    if (cluster.value("name", "").empty()) cluster["name"] = "cluster " + std::to_string(n);
    cluster["controllerCredential"] = "controller-secret-" + std::to_string(n);
    if (Json* existing = find_cluster(state, cluster["id"]))
        *existing = cluster;
    else
        section(state, "clusters", Json::array()).push_back(cluster);
    // Only id, credential and name are answered, not the flags that were stored.
    return {
        {"id", cluster["id"]}, {"controllerCredential", cluster["controllerCredential"]}, {"name", cluster["name"]}};
}

}  // namespace

void add_cluster_routes(FakePlatform& platform) {
    platform.route("POST", "/v1/clusters/managed", "clusters.register_managed", [](const Request& r, Json& state) {
        Json cluster = {{"id", text_field(r, "clusterId")},
                        {"name", text_field(r, "name")},
                        {"organizationId", nullptr},
                        {"managed", true},
                        {"development", r.fields.value("development", false)},
                        {"grantOrganizationIds", r.fields.value("grantOrganizationIds", Json::array())}};
        // Registered again under a known id: the id stays, and so does its name unless a new one is sent.
        if (const Json* known = find_cluster(state, cluster["id"])) {
            if (cluster["name"] == "") cluster["name"] = known->value("name", "");
        } else {
            // An unknown id is cleared so that registered() assigns a fresh one. A client-chosen
            // id is kept only for a cluster the state already holds.
            cluster["id"] = "";
        }
        return Reply::json(registered(state, cluster));
    });

    platform.route("POST", "/v1/organizations/{org}/clusters", "clusters.register_local",
                   [](const Request& r, Json& state) {
                       // A local cluster always gets a new id and name number.
                       return Reply::json(registered(state, {{"name", text_field(r, "name")},
                                                             {"organizationId", r.params.at("org")},
                                                             {"managed", false},
                                                             {"development", false}}));
                   });

    platform.route("DELETE", "/v1/clusters/{cluster}", "clusters.delete", [](const Request& r, Json& state) {
        // The token is the header minus the "Bearer " prefix. For /v1 paths the guard has already
        // required it to be a known token.
        const std::string token = r.header("authorization").value_or("").substr(std::string("Bearer ").size());
        const Json& acting = section(state, "clusterTokens", Json::object());
        // Only a token issued by the exchange for this very cluster passes. A user's token is
        // absent from clusterTokens, compares as "", and gets 403.
        if (acting.value(token, "") != r.params.at("cluster"))
            return error_reply(403, "Only the cluster itself may remove its registration", "forbidden");
        Json& clusters = state["clusters"];
        // Removes the first matching record only. The cluster's tokens stay in "tokens" and
        // "clusterTokens", and the reply is 204 even when no record matched.
        for (auto it = clusters.begin(); it != clusters.end(); ++it)
            if (it->value("id", "") == r.params.at("cluster")) {
                clusters.erase(it);
                break;
            }
        return Reply::no_content();
    });

    // The path is outside /v1, so the guard lets this through without a bearer token.
    platform.route("POST", "/cluster-auth/token", "cluster_auth.exchange", [](const Request& r, Json& state) {
        const Json* cluster = find_cluster(state, text_field(r, "clusterId"));
        if (cluster == nullptr) return error_reply(404, "No such cluster", "not_found");
        if (cluster->value("controllerCredential", "") != text_field(r, "controllerCredential"))
            return error_reply(401, "The controller credential is not valid", "invalid_credential");
        // The token goes into "tokens" so the /v1 guard accepts it, and into "clusterTokens" so
        // delete can tell which cluster it acts as.
        const std::string token = "cluster-token-" + std::to_string(next_number(state));
        state["tokens"].push_back(token);
        section(state, "clusterTokens", Json::object())[token] = cluster->at("id");
        // expires_in is only reported. The token stops working only when expire_access_tokens()
        // clears "tokens".
        return Reply::json({{"access_token", token}, {"token_type", "Bearer"}, {"expires_in", 3600}});
    });
}

}  // namespace tarvo_fakes
