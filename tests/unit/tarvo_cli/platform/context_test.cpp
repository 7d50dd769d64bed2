/*
 * Tests the platform context helpers, which choose the organization, build the platform client,
 * and look up datasets, clusterings and projects. Each test runs against a fake platform seeded
 * from k_fixture, with a signed-in home. The compute connection record written by state::save
 * decides which organization is used and which cluster scopes the lookups. A lookup that cannot
 * succeed prints a line to stderr and ends the command with status 1.
 */
#include "tarvo_cli/platform/context.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "exits/exits.hpp"
#include "fakes/fake_platform.hpp"
#include "support/exit_status.hpp"
#include "support/scoped_env.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/compute/state.hpp"

namespace {

using tarvo_test::exit_status;

namespace context = tarvo_cli::platform::context;
namespace state = tarvo_cli::compute::state;
using Json = pytext::ordered_json;
using Captured = tarvo_test::CapturedStandardStreams;

// The fixture has one organization with two projects; one name contains brackets, which the menu
// shows unchanged. It also has one dataset on cluster c-1 and one clustering job for that dataset.
const char* const k_fixture = R"({
  "tokens": ["test-token"],
  "organizations": [{"uuid": "org-1", "name": "Acme"}],
  "projects": [
    {"id": "p-1", "name": "Line 4", "organizationId": "org-1"},
    {"id": "p-2", "name": "Oven [new]", "organizationId": "org-1"}
  ],
  "datasets": [{"id": "d-1", "name": "pump", "organizationId": "org-1", "clusterId": "c-1"}],
  "simulatorJobs": [
    {"id": "j-1", "organizationId": "org-1", "operation": "cluster_create", "status": "done",
     "datasetUuid": "d-1", "createdAt": "2026-01-01T00:00:01Z"}
  ]
})";

class Context : public testing::Test {
protected:
    tarvo_fakes::FakePlatform platform{Json::parse(k_fixture)};
    tarvo_fakes::SignedInHome home{platform.start()};
    context::APINoCode api{platform.url()};
};

TEST_F(Context, TheOrganizationOfALinkedNodeIsTakenWithoutAsking) {
    state::save({{"cluster_id", "c-1"}, {"controller_credential", "x"}, {"organization_id", "org-7"}});
    // The organization in the record is used as it stands, and the platform is never asked.
    EXPECT_EQ(context::resolve_org(api), "org-7");
    EXPECT_TRUE(platform.journal().empty());
}

TEST_F(Context, OtherwiseTheUserPicksTheOrganization) {
    state::save({{"cluster_id", "c-1"}, {"controller_credential", "x"}, {"organization_id", nullptr}});
    // With a null organization_id in the record, the organizations are listed once and the only
    // one, org-1, is chosen.
    EXPECT_EQ(context::resolve_org(api), "org-1");
    EXPECT_EQ(platform.calls("organizations.list").size(), 1u);
}

TEST_F(Context, ThePlatformClientIsOnTheAddressSetAtTheTimeAndSignedIn) {
    EXPECT_EQ(context::platform().url(), platform.url());
    {
        const tarvo_test::ScopedEnv elsewhere{{"TARVO_URL_API", "http://127.0.0.1:9/"}};
        // The client reads TARVO_URL_API each time it is built, and the trailing slash is dropped.
        EXPECT_EQ(context::platform().url(), "http://127.0.0.1:9");
    }
    EXPECT_EQ(context::platform().organizations.cli_select().uuid, "org-1");
    EXPECT_EQ(platform.calls("organizations.list").size(), 1u);
}

TEST_F(Context, ConnectBuildsTheClientOnTheSettingsAddress) {
    const auto connection = context::connect();
    EXPECT_EQ(connection.api.url(), platform.url());
    EXPECT_EQ(connection.org_id, "org-1");
}

TEST_F(Context, DatasetsAndClusteringsOfThisMachinesCluster) {
    state::save({{"cluster_id", "c-1"}, {"controller_credential", "x"}});
    EXPECT_EQ(context::resolve_dataset(api, "org-1", "pump").id, "d-1");
    const auto clusterings = context::list_clusterings(api, "org-1");
    ASSERT_EQ(clusterings.size(), 1u);
    EXPECT_EQ(clusterings[0].id, "j-1");
    // Clusterings can be filtered by dataset; d-2 has none.
    EXPECT_EQ(context::list_clusterings(api, "org-1", "d-2").size(), 0u);
}

TEST_F(Context, LookUpFailuresAreLoggedAndEndTheCommand) {
    const Captured captured;
    // Without a cluster record, both lookups end the command; the two messages appear on stderr in
    // the order the calls were made.
    EXPECT_EQ(exit_status([&] { context::list_clusterings(api, "org-1"); }), 1);
    state::save({{"cluster_id", "c-1"}, {"controller_credential", "x"}});
    EXPECT_EQ(exit_status([&] { context::resolve_dataset(api, "org-1", "valve"); }), 1);
    EXPECT_EQ(captured.err(),
              "Datasets live on a compute cluster and this machine has none registered. Run `tarvo compute connect` "
              "once.\n"
              "No staged dataset 'valve' on this cluster. Stage one with `tarvo data stage <csv>` or list them with "
              "`tarvo data list`.\n");
}

TEST_F(Context, TheUserPicksAProjectByItsLabel) {
    // The answer "2" picks the second entry. The menu numbers each project with its name and uuid,
    // offers 1 as the default, and echoes the answer.
    const Captured captured("2\n", {.width = 100});
    EXPECT_EQ(context::select_project(api, "org-1", "Select the project to assign sims to:"), "p-2");
    EXPECT_EQ(captured.out(),
              "Select the project to assign sims to:\n  1) Line 4 (uuid: p-1)\n  2) Oven [new] (uuid: p-2)\n"
              "Choose 1-2 [1]: 2\n");
}

TEST_F(Context, AnOrganizationWithoutProjectsEndsTheCommand) {
    const Captured captured;
    // org-9 has no projects in the fixture.
    EXPECT_EQ(exit_status([&] { context::select_project(api, "org-9", "Pick:"); }), 1);
    EXPECT_EQ(captured.err(), "This organization has no project yet. Create one in the web app first.\n");
}

}  // namespace
