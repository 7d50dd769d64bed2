/*
 * Checks the portal lookups (cluster scope, dataset resolution, trained data-driven simulators,
 * trained version and clustering jobs) against a FakePlatform loaded with k_fixture. Each test
 * builds a fresh fake, a signed-in home started from it and an APINoCode client aimed at its URL.
 * It then seeds compute state with state::save or state::remember_cluster to pick the cluster
 * scope. Assertions cover both the returned records and the requests the fake journals, such as
 * the query parameters sent and whether any request was made at all. portal_error turns a thrown
 * PortalError into its message so errors are compared as text.
 */
#include "tarvo_cli/platform/portal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/fake_platform.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_core/settings.hpp"

namespace {

namespace portal = tarvo_cli::platform::portal;
namespace state = tarvo_cli::compute::state;
using Json = pytext::ordered_json;
using testing::ElementsAre;

// Each record covers one case. d-3 and d-4 share a name, d-5 is named like d-2's id, d-6 sits on
// cluster c-2 and d-7 is unstaged. The simulators vary the type spelling, status, creation time
// and whether versions exist. The jobs add one without a dataset, one failed, and ones on d-6 and
// d-7.
const char* const k_fixture = R"({
  "tokens": ["test-token"],
  "organizations": [{"uuid": "org-1", "name": "Acme"}],
  "datasets": [
    {"id": "d-1", "name": "pump", "organizationId": "org-1", "clusterId": "c-1"},
    {"id": "d-2", "name": "valve", "organizationId": "org-1", "clusterId": "c-1"},
    {"id": "d-3", "name": "twin", "organizationId": "org-1", "clusterId": "c-1"},
    {"id": "d-4", "name": "twin", "organizationId": "org-1", "clusterId": "c-1"},
    {"id": "d-5", "name": "d-2", "organizationId": "org-1", "clusterId": "c-1"},
    {"id": "d-6", "name": "oven", "organizationId": "org-1", "clusterId": "c-2"},
    {"id": "d-7", "name": "old", "organizationId": "org-1", "clusterId": "c-1", "unstaged": true}
  ],
  "simulators": [
    {"id": "s-1", "organizationId": "org-1", "type": "ddmSim", "createdAt": "2026-01-02T00:00:00Z",
     "versions": [{"version": 1, "configurationStatus": "DONE"}]},
    {"id": "s-2", "organizationId": "org-1", "type": "ddm_sim", "createdAt": "2026-03-01T00:00:00Z",
     "versions": [{"version": 2, "configurationStatus": "DONE"}]},
    {"id": "s-3", "organizationId": "org-1", "type": "ddmSim", "createdAt": "2026-04-01T00:00:00Z",
     "versions": [{"version": 1, "configurationStatus": "BUILDING"}]},
    {"id": "s-4", "organizationId": "org-1", "type": "zip", "createdAt": "2026-05-01T00:00:00Z",
     "versions": [{"version": 1, "configurationStatus": "DONE"}]},
    {"id": "s-5", "organizationId": "org-1", "type": "ddmSim",
     "versions": [{"version": 1, "configurationStatus": "DONE"}]},
    {"id": "s-6", "organizationId": "org-1", "type": "ddmSim", "createdAt": "2026-01-02T00:00:00Z",
     "versions": [{"version": 1, "configurationStatus": "DONE"}]},
    {"id": "s-7", "organizationId": "org-1", "type": "ddmSim", "createdAt": "2026-06-01T00:00:00Z"}
  ],
  "simulatorJobs": [
    {"id": "j-1", "organizationId": "org-1", "operation": "cluster_create", "status": "done",
     "datasetUuid": "d-1", "createdAt": "2026-01-01T00:00:01Z"},
    {"id": "j-2", "organizationId": "org-1", "operation": "cluster_create", "status": "done",
     "datasetUuid": "d-7", "createdAt": "2026-01-01T00:00:02Z"},
    {"id": "j-3", "organizationId": "org-1", "operation": "cluster_create", "status": "done",
     "datasetUuid": "d-2", "createdAt": "2026-01-01T00:00:03Z"},
    {"id": "j-4", "organizationId": "org-1", "operation": "cluster_create", "status": "done",
     "createdAt": "2026-01-01T00:00:04Z"},
    {"id": "j-5", "organizationId": "org-1", "operation": "cluster_create", "status": "failed",
     "datasetUuid": "d-1", "createdAt": "2026-01-01T00:00:05Z"},
    {"id": "j-6", "organizationId": "org-1", "operation": "cluster_create", "status": "done",
     "datasetUuid": "d-6", "createdAt": "2026-01-01T00:00:06Z"}
  ]
})";

// The message every lookup gives when neither a connected node nor a usable remembered cluster
// supplies a scope.
constexpr const char* k_no_cluster =
    "Datasets live on a compute cluster and this machine has none registered. Run `tarvo compute connect` once.";

// Members are built in declaration order, and each needs the previous one: the home is signed in
// with what platform.start() returns, and the client is aimed at platform.url().
class Portal : public testing::Test {
protected:
    // Saves a connection with a credential, the record that cluster_scope prefers over remembered
    // clusters.
    static void connect(const std::string& cluster_id) {
        state::save({{"cluster_id", cluster_id}, {"controller_credential", "node-secret"}});
    }
    // The message of the PortalError `body` throws.
    static std::string portal_error(const std::function<void()>& body) {
        // Exceptions of any other type propagate; a body that returns normally records a non-fatal
        // failure and yields an empty string, so the caller's comparison fails too.
        try {
            body();
        } catch (const portal::PortalError& error) {
            return error.what();
        }
        ADD_FAILURE() << "no PortalError";
        return {};
    }
    // Keeps the records' order, so ElementsAre checks ordering as well as membership.
    static std::vector<std::string> ids(const auto& records) {
        std::vector<std::string> out;
        for (const auto& record : records) out.push_back(record.id);
        return out;
    }

    tarvo_fakes::FakePlatform platform{Json::parse(k_fixture)};
    tarvo_fakes::SignedInHome home{platform.start()};
    portal::APINoCode api{platform.url()};
};

// A saved connection wins over a remembered cluster for the same organization, and is used even
// for org-2, which nothing was remembered for.
TEST_F(Portal, TheConnectedNodesClusterIsTheScopeForAnyOrganization) {
    state::remember_cluster(tarvo_core::settings::URL_API(), "org-1", "c-remembered", "node", "cred");
    connect("c-1");
    EXPECT_EQ(portal::cluster_scope("org-1"), "c-1");
    EXPECT_EQ(portal::cluster_scope("org-2"), "c-1");
}

// Walks the fallback step by step. No state fails, and a connection with an empty cluster_id is no
// scope. A remembered cluster counts only once its credential is non-empty, so empty text and
// nullopt both still fail and "cred" yields c-9.
TEST_F(Portal, WithoutANodeTheRememberedClusterWithACredentialIsTheScope) {
    EXPECT_EQ(portal_error([] { portal::cluster_scope("org-1"); }), k_no_cluster);
    state::save({{"cluster_id", ""}, {"controller_credential", "x"}});
    state::remember_cluster(tarvo_core::settings::URL_API(), "org-1", "c-9", "node", "");
    EXPECT_EQ(portal_error([] { portal::cluster_scope("org-1"); }), k_no_cluster);
    state::remember_cluster(tarvo_core::settings::URL_API(), "org-1", "c-9", "node", std::nullopt);
    EXPECT_EQ(portal_error([] { portal::cluster_scope("org-1"); }), k_no_cluster);
    state::remember_cluster(tarvo_core::settings::URL_API(), "org-1", "c-9", "node", "cred");
    EXPECT_EQ(portal::cluster_scope("org-1"), "c-9");
    // Remembered per platform address and organization.
    EXPECT_EQ(portal_error([] { portal::cluster_scope("org-2"); }), k_no_cluster);
    // Remembered under another platform URL, so the lookup, keyed by the settings' URL_API, does
    // not see it.
    state::remember_cluster("https://elsewhere", "org-3", "c-8", "node", "cred");
    EXPECT_EQ(portal_error([] { portal::cluster_scope("org-3"); }), k_no_cluster);
}

// Only staged datasets on the scope cluster c-1 are candidates. Matching is exact against either
// the name or the id, and an id still resolves when its name is shared (d-4).
TEST_F(Portal, ADatasetIsFoundByItsExactNameOrUuidWithinTheScope) {
    connect("c-1");
    EXPECT_EQ(portal::resolve_dataset(api, "org-1", "pump").id, "d-1");
    EXPECT_EQ(portal::resolve_dataset(api, "org-1", "d-1").name, "pump");
    EXPECT_EQ(portal::resolve_dataset(api, "org-1", "d-4").id, "d-4");
    // Case, a leading space and a prefix all miss, oven lives on c-2 and old is unstaged, so each
    // gets the same not-found message.
    for (const char* ref : {"Pump", " pump", "pum", "oven", "old"}) {
        EXPECT_EQ(portal_error([&] { portal::resolve_dataset(api, "org-1", ref); }),
                  "No staged dataset '" + std::string(ref) +
                      "' on this cluster. Stage one with `tarvo data stage <csv>` or list them with `tarvo data "
                      "list`.");
    }
    EXPECT_EQ(portal_error([&] { portal::resolve_dataset(api, "org-1", "twin"); }),
              "'twin' matches 2 datasets. Pass the dataset uuid instead.");
    // One dataset's name and another's uuid.
    EXPECT_EQ(portal_error([&] { portal::resolve_dataset(api, "org-1", "d-2"); }),
              "'d-2' matches 2 datasets. Pass the dataset uuid instead.");
    // The dataset listing request carries the scope's cluster id as its clusterId query parameter.
    const auto lists = platform.calls("datasets.list");
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists[0].query_value("clusterId"), "c-1");
}

// The scope is checked before any request, so a missing cluster leaves the fake's journal empty.
TEST_F(Portal, WithoutAClusterTheLookUpAsksThePlatformNothing) {
    EXPECT_EQ(portal_error([&] { portal::resolve_dataset(api, "org-1", "pump"); }), k_no_cluster);
    EXPECT_TRUE(platform.journal().empty());
}

// Kept are s-1, s-2, s-5 and s-6, and s-2 shows that both type spellings count. s-3 (BUILDING),
// s-4 (zip) and s-7 (no versions, though newest) are dropped. s-2 from March then comes before the
// January pair.
TEST_F(Portal, TrainedDataDrivenSimulatorsNewestFirst) {
    // s-1 and s-6 share a creation time and keep the platform's order; s-5 has none.
    EXPECT_THAT(ids(portal::list_trained_ddm_sims(api, "org-1")), ElementsAre("s-2", "s-1", "s-6", "s-5"));
}

// Versions without the DONE status are skipped even when greater (4 is BUILDING); of the two DONE
// version 3 entries the first listed is kept, as type shows.
TEST_F(Portal, TheTrainedVersionIsTheGreatestDoneOne) {
    using portal::SimulatorVersion;
    portal::Simulator sim;
    // A simulator with no versions has no trained version.
    EXPECT_EQ(portal::trained_version(sim), std::nullopt);
    sim.versions = {SimulatorVersion{.version = 1, .configurationStatus = "DONE"},
                    SimulatorVersion{.version = 4, .configurationStatus = "BUILDING"},
                    SimulatorVersion{.version = 3, .configurationStatus = "DONE", .type = "first"},
                    SimulatorVersion{.version = 3, .configurationStatus = "DONE", .type = "second"},
                    SimulatorVersion{.version = 2, .configurationStatus = "done"}};
    const auto trained = portal::trained_version(sim);
    ASSERT_TRUE(trained.has_value());
    EXPECT_EQ(trained->version, 3);
    EXPECT_EQ(trained->type, "first");
}

// Of the done cluster_create jobs, j-1 and j-3 survive. j-2's dataset d-7 is unstaged, j-4 names
// no dataset and j-6's dataset d-6 is on c-2. j-3, the later created, comes first.
TEST_F(Portal, ClusteringsOfDatasetsNoLongerStagedAreDropped) {
    connect("c-1");
    EXPECT_THAT(ids(portal::list_clusterings(api, "org-1")), ElementsAre("j-3", "j-1"));
    EXPECT_THAT(ids(portal::list_clusterings(api, "org-1", "d-1")), ElementsAre("j-1"));
    // One job listing per call: the first asks only for done cluster_create jobs, the second adds
    // the dataset filter.
    const auto jobs = platform.calls("simulator_jobs.list");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].query, (tarvo_fakes::Pairs{{"operation", "cluster_create"}, {"status", "done"}}));
    EXPECT_EQ(jobs[1].query_value("datasetUuid"), "d-1");
}

// The job listing is sent before the scope is resolved, so one request reaches the fake and the
// dataset listing never does.
TEST_F(Portal, ClusteringsWithoutAClusterFailAfterTheJobRequest) {
    EXPECT_EQ(portal_error([&] { portal::list_clusterings(api, "org-1"); }), k_no_cluster);
    EXPECT_EQ(platform.calls("simulator_jobs.list").size(), 1u);
    EXPECT_TRUE(platform.calls("datasets.list").empty());
}

}  // namespace
