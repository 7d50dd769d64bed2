// `tarvo data list` against the fake platform.

#include "data_fixture.hpp"
#include "support/refusing_port.hpp"

namespace {

using tarvo_test::Json;

class List : public tarvo_test::DataWorld {};

// Of five records, b4 belongs to cluster c-2 and b5 is marked unstaged, so only three rows show,
// in seeding order. A missing rowCount or cycles count shows as '-', a rowCount of 0 shows as 0,
// and bracketed names print literally.
TEST_F(List, ShowsTheClusterDatasetsInThePlatformsOrder) {
    seed_record({{"id", "b1"},
                 {"name", "pump"},
                 {"rowCount", 1200},
                 {"cycles", {{"count", 12}, {"short_dropped", 3}, {"min_cycle_duration", 5}}}});
    seed_record({{"id", "b2"}, {"name", "[bold]fresh"}, {"createdBy", "[me]"}});
    seed_record({{"id", "b3"}, {"name", "empty"}, {"rowCount", 0}, {"cycles", Json::object()}});
    seed_record({{"id", "b4"}, {"name", "elsewhere"}, {"clusterId", "c-2"}});
    seed_record({{"id", "b5"}, {"name", "retired"}, {"unstaged", true}});

    const auto r = data({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "┏━━━━━━━━━━━━━┳━━━━━━┳━━━━━━━━━┳━━━━━━┳━━━━━━━━━━┳━━━━━━━━━━━━━━━━━━━━┓\n"
              "┃ name        ┃ uuid ┃ cluster ┃ rows ┃ episodes ┃ created by         ┃\n"
              "┡━━━━━━━━━━━━━╇━━━━━━╇━━━━━━━━━╇━━━━━━╇━━━━━━━━━━╇━━━━━━━━━━━━━━━━━━━━┩\n"
              "│ pump        │ b1   │ c-1     │ 1200 │ 12       │ tester@example.com │\n"
              "│ [bold]fresh │ b2   │ c-1     │ -    │ -        │ [me]               │\n"
              "│ empty       │ b3   │ c-1     │ 0    │ -        │ tester@example.com │\n"
              "└─────────────┴──────┴─────────┴──────┴──────────┴────────────────────┘\n");
    // The cluster filter is sent to the platform as the clusterId query value, taken from the
    // saved record.
    EXPECT_EQ(platform.calls("datasets.list").at(0).query_value("clusterId"), "c-1");
}

// Escape, bell and carriage return in the platform's fields are printed as escape sequences, so
// none of them reaches the terminal raw; the two-byte sequence in createdBy shows as \x9b.
TEST_F(List, ControlCharactersInNamesAreShownNotObeyed) {
    seed_record({{"id", "b1\r"}, {"name", "pump\x1b]0;owned\x07\x1b[2J"}, {"createdBy", "\302\23331m"}});
    const auto r = data({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find_first_of("\x1b\x07\r"), std::string::npos) << r.out;
    EXPECT_THAT(r.out,
                testing::HasSubstr("│ pump\\x1b]0;owned\\x07\\x1b[2J │ b1\\r │ c-1     │ -    │ -        │ \\x9b31m"));
}

// The platform address carries user info and points at a port that refuses connections. The error
// names the address with the password replaced by ***, and the password appears in neither output
// stream.
TEST_F(List, APasswordInThePlatformAddressNeverShows) {
    const tarvo_test::RefusingPort closed;
    const std::string address = "http://me:hunter2@" + closed.address();
    tarvo_api::auth::session::save(address, {.access_token = "test-token"});
    const auto r = sandbox.run({"data", "list"}, {.env = {{"TARVO_URL_API", address}}});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, testing::HasSubstr("Could not reach the platform at http://me:***@"));
    EXPECT_THAT(r.err + r.out, testing::Not(testing::HasSubstr("hunter2")));
}

TEST_F(List, AClusterWithoutDatasetsSaysHowToStageOne) {
    const auto r = data({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "No staged datasets. Stage one with `tarvo data stage <csv>`.\n");
}

// With the node stopped and the connection record replaced by a remembered cluster, listing still
// works, since it asks only the platform.
TEST_F(List, NeedsNoRunningNodeWhileTheMachineRemembersItsCluster) {
    node.stop();
    seed_record({{"id", "b1"}, {"name", "pump"}});
    disconnect();
    tarvo_cli::compute::state::remember_cluster(platform.url(), "org-1", "c-1", "lab", k_credential);
    const auto r = data({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, testing::HasSubstr("│ pump │ b1   │ c-1     │ -    │ -        │ tester@example.com │\n"));
}

// With no cluster known, the command stops with status 1 before calling the platform; its
// explanation goes to standard output.
TEST_F(List, AMachineWithoutAClusterIsTold) {
    disconnect();
    const auto r = data({"list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Datasets live on a compute cluster and this machine has none registered. Run `tarvo "
              "compute connect` once.\n");
    EXPECT_TRUE(platform.calls("datasets.list").empty());
}

}  // namespace
