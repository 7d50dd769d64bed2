// Cluster registration, the exchange of a cluster's credential for its token,
// and a client acting as the cluster, against the fake platform.

#include "tarvo_api/services/clusters.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/fake_platform.hpp"
#include "tarvo_api/cluster_auth.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_api/nocode.hpp"

namespace {

using Json = tarvo_fakes::FakePlatform::Json;
using tarvo_api::cluster_auth::exchange_cluster_credential;
using tarvo_api::common::APIStatusError;
using tarvo_api::nocode::APINoCode;

// Timeout for the credential exchange and for the client that acts as the cluster.
constexpr std::chrono::seconds k_timeout{15};

class Clusters : public testing::Test {
protected:
    // The platform starts before the home signs in to its address. home is optional so it can be
    // built here, after start().
    void SetUp() override {
        platform.start();
        home.emplace(platform);
    }
    // test-token is the one access token the platform accepts at first; the home's session carries
    // it.
    tarvo_fakes::FakePlatform platform{Json::parse(R"({"tokens": ["test-token"]})")};
    std::optional<tarvo_fakes::SignedInHome> home;
};

TEST_F(Clusters, TheCredentialTravelsOnlyInTheBodyAndItsTokenActsAsTheCluster) {
    const APINoCode user(platform.url());
    const auto cluster = user.clusters.register_local("box", "org-1");
    EXPECT_EQ(cluster.name, "box");

    // The exchange must carry no Authorization header; the credential travels only in the body
    // field controllerCredential.
    const auto token = exchange_cluster_credential(platform.url(), cluster.id, cluster.controllerCredential, k_timeout);
    const auto exchange = platform.calls("cluster_auth.exchange").at(0);
    EXPECT_EQ(exchange.header("authorization"), std::nullopt);
    EXPECT_EQ(exchange.fields["controllerCredential"], cluster.controllerCredential);

    // The user's session may not remove it; the cluster's own token may.
    EXPECT_THROW(user.clusters.delete_(cluster.id), APIStatusError);
    // A client keyed with the exchanged token acts as the cluster, so it may delete it.
    const APINoCode as_cluster(platform.url(), {.api_key = token.access_token, .timeout = k_timeout});
    as_cluster.clusters.delete_(cluster.id);
    EXPECT_EQ(platform.calls("clusters.delete").back().header("authorization"), "Bearer " + token.access_token);
    EXPECT_EQ(platform.state()["clusters"], Json::array());
}

TEST_F(Clusters, AGoneClusterOrARevokedCredentialIsARefusalWithItsStatus) {
    const auto cluster = APINoCode(platform.url()).clusters.register_local("box", "org-1");
    // A wrong credential for a real cluster gives 401. The real credential for an unknown id gives
    // 404.
    for (const auto& [id, credential, status] : std::vector<std::tuple<std::string, std::string, int>>{
             {cluster.id, "stale", 401}, {"cluster-gone", cluster.controllerCredential, 404}}) {
        try {
            exchange_cluster_credential(platform.url(), id, credential, k_timeout);
            ADD_FAILURE() << id;
        } catch (const APIStatusError& error) {
            EXPECT_EQ(error.status_code, status);
        }
    }
}

// A keyed client throws a 401 as it is. It never calls oauth.token to refresh.
TEST_F(Clusters, AClientWithAKeyNeverFallsBackToTheSessionOrRefreshes) {
    const APINoCode keyed(platform.url(), {.api_key = "not-a-token"});
    try {
        keyed.clusters.delete_("cluster-1");
        ADD_FAILURE();
    } catch (const APIStatusError& error) {
        EXPECT_EQ(error.status_code, 401);
    }
    EXPECT_EQ(platform.calls("oauth.token").size(), 0u);
}

TEST_F(Clusters, AManagedRegistrationSendsOnlyWhatIsGiven) {
    const APINoCode user(platform.url());
    const auto first = user.clusters.register_managed("node", {.grant_organization_ids = {"o-1"}, .development = true});
    // Registering again by cluster_id keeps the id and name and issues a new credential.
    const auto again = user.clusters.register_managed(std::nullopt, {.cluster_id = first.id});
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.name, "node");
    EXPECT_NE(again.controllerCredential, first.controllerCredential);
    const auto calls = platform.calls("clusters.register_managed");
    EXPECT_EQ(calls[0].fields,
              Json::parse(R"({"name": "node", "grantOrganizationIds": ["o-1"], "development": true})"));
    // Without a name, the second call sends the empty organization list and development false, and
    // leaves name out.
    const Json second = {{"clusterId", first.id}, {"grantOrganizationIds", Json::array()}, {"development", false}};
    EXPECT_EQ(calls[1].fields, second);
}

}  // namespace
