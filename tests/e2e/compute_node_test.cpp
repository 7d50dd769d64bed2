// The compute node clients on their real address, http://localhost:8000, with
// the fake node on 127.0.0.1:8000 of this test's private network namespace.
// In-process: no command of the binary is made of these clients alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "exits/exits.hpp"
#include "fakes/compute_node/fake_compute_node.hpp"
#include "files/files.hpp"
#include "support/scoped_env.hpp"
#include "support/tarvo_run.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_cli/platform/compute_check.hpp"
#include "tarvo_cli/platform/stage_client.hpp"

namespace {

namespace compute_check = tarvo_cli::platform::compute_check;
namespace stage = tarvo_cli::platform::stage_client;
using Json = pytext::ordered_json;

// The address the commands hand in.
constexpr std::string_view k_node_url = compute_check::COMPUTE_URL;

// Each test gets a fresh HOME in its own temporary directory, so compute state saved by one test
// is never seen by the next. It also gets a fake node on port 8000, the port of the address the
// clients are handed.
class ComputeNode : public testing::Test {
protected:
    void SetUp() override {
        // Port 8000 is bound only inside the test's private network namespace, so this check comes
        // before the node is started.
        TARVO_REQUIRE_PRIVATE_NETWORK();
        // A proxy that would swallow every request: the node is never reached through one.
        m_env.set("HOME", m_home.path().string())
            .set("http_proxy", "http://127.0.0.1:9")
            .set("HTTP_PROXY", "http://127.0.0.1:9");
        node.start(8000);
    }

    tarvo_test::TempDir m_home;
    tarvo_test::ScopedEnv m_env;
    tarvo_fakes::FakeComputeNode node;
};

// Before any cluster record is saved, the guard throws without sending anything. Once a record
// with a credential exists, it sends exactly one request, to /health, and leaves the credential
// out of it.
TEST_F(ComputeNode, GuardProbesTheNodeOnlyWhenConnected) {
    EXPECT_THROW(compute_check::require_compute(k_node_url), exits::Failure);
    EXPECT_TRUE(node.journal().empty());
    tarvo_cli::compute::state::save({{"cluster_id", "c-1"}, {"controller_credential", "node-secret"}});
    EXPECT_NO_THROW(compute_check::require_compute(k_node_url));
    ASSERT_EQ(node.journal().size(), 1u);
    EXPECT_EQ(node.journal()[0].path, "/health");
    EXPECT_FALSE(node.journal()[0].header("authorization").has_value());
}

// Walks a dataset through its whole life on the node, with the node demanding the credential from
// the saved record. The name is unknown before the upload and maps to the returned uuid after it.
TEST_F(ComputeNode, StagingRoundTripWithTheSavedCredential) {
    tarvo_cli::compute::state::save({{"cluster_id", "c-1"}, {"controller_credential", "node-secret"}});
    node.require_credential("node-secret");
    const auto csv = m_home.path() / "pump.csv";
    std::ofstream(csv) << "time,s_temp\n0,20\n1,21\n";

    EXPECT_EQ(stage::check_name(k_node_url, "pump"), std::nullopt);
    const Json staged = stage::upload(k_node_url, csv, "pump", false);
    // The checksum the node reports for the upload must equal the one computed locally over the
    // same file.
    EXPECT_EQ(staged["content_md5"], stage::compute_csv_md5(csv));
    const std::string uuid = staged["uuid"];
    EXPECT_EQ(stage::check_name(k_node_url, "pump"), uuid);
    EXPECT_EQ(stage::introspect(k_node_url, uuid).size(), 2u);
    const Json sidecar{{"sensor_variables", {"s_temp"}},
                       {"replica_variables", Json::array()},
                       {"action_variables", Json::array()},
                       {"datetime_column", "time"},
                       {"has_units", false}};
    // The time column holds 0 then 1, already ascending, so sorting by it moves no rows.
    EXPECT_EQ(stage::put_sidecar(k_node_url, uuid, sidecar)["datetime_sorted"]["rows_moved"], 0);
    EXPECT_TRUE(stage::has_local_dataset(k_node_url, uuid));

    node.set_trace(uuid, "sim-1", 0, "t,y\n0,1\n");
    // The test never creates out/, so the download must make that directory before writing the
    // file.
    stage::download_analysis_trace(k_node_url, uuid, "sim-1", 0, m_home.path() / "out" / "episode_000000.csv");
    EXPECT_EQ(files::read_file(m_home.path() / "out" / "episode_000000.csv"), "t,y\n0,1\n");

    stage::delete_(k_node_url, uuid);
    EXPECT_FALSE(stage::has_local_dataset(k_node_url, uuid));
    // Every request the clients sent matched something the fake node answers.
    EXPECT_TRUE(node.unmatched().empty());
}

// With no saved cluster record there is no credential to send, so the node answers 401 to both the
// upload and the trace download. The refused download leaves no file behind.
TEST_F(ComputeNode, WithoutTheCredentialTheNodeRefusesChanges) {
    node.require_credential("node-secret");
    const auto csv = m_home.path() / "pump.csv";
    std::ofstream(csv) << "a\n1\n";
    try {
        stage::upload(k_node_url, csv, "pump", false);
        FAIL() << "accepted without a credential";
    } catch (const http::StatusError& error) {
        EXPECT_EQ(error.status(), 401);
    }
    node.set_trace("d-1", "sim-1", 0, "t,y\n0,1\n");
    const auto dest = m_home.path() / "episode_000000.csv";
    try {
        stage::download_analysis_trace(k_node_url, "d-1", "sim-1", 0, dest);
        FAIL() << "trace given without a credential";
    } catch (const http::StatusError& error) {
        EXPECT_EQ(error.status(), 401);
    }
    EXPECT_FALSE(std::filesystem::exists(dest));
}

}  // namespace
