/*
 * Tests the compute-node guards. _is_compute_healthy probes a node's health endpoint.
 * require_compute ends the command with status 1 and one fixed line unless the machine has a
 * connection record and its node answers healthy. resolve_local_dataset applies the same guard,
 * then looks a dataset up within the cluster that is connected or remembered. The tests run
 * against the fake compute node of NodeTest, plus a fake platform with a signed-in home for
 * datasets. exit_status gives no value when the wrapped call returns normally.
 */
#include "tarvo_cli/platform/compute_check.hpp"

#include <gtest/gtest.h>

#include <future>

#include "exits/exits.hpp"
#include "fakes/fake_platform.hpp"
#include "node_fixture.hpp"
#include "support/exit_status.hpp"
#include "support/refusing_port.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_core/settings.hpp"

namespace {

namespace compute_check = tarvo_cli::platform::compute_check;
using tarvo_fakes::Reply;
using Captured = tarvo_test::CapturedStandardStreams;

// The same line is printed whether the machine is unconnected, the node is unhealthy or the node
// is unreachable.
constexpr const char* k_not_running = "Compute node is not running. Start it with: tarvo compute connect\n";

class ComputeCheck : public tarvo_test::NodeTest {
protected:
    // The exit status of require_compute against the node (or `node_url`), and what it printed.
    std::pair<std::optional<int>, std::string> guard(const std::optional<std::string>& node_url = std::nullopt) {
        // stdout and stderr are joined, so a test can compare everything printed in one string.
        const Captured captured;
        const auto status =
            tarvo_test::exit_status([&] { compute_check::require_compute(node_url.value_or(node.url())); });
        return {status, captured.out() + captured.err()};
    }
};

TEST(ComputeUrl, IsTheLoopbackNode) { EXPECT_EQ(compute_check::COMPUTE_URL, "http://localhost:8000"); }

// Two probes run at once from two threads, and each result matches its own node: the fixture node
// is healthy, while other answers "starting".
TEST_F(ComputeCheck, EachCallAsksTheNodeItIsHandedAndNoOther) {
    tarvo_fakes::FakeComputeNode other;
    other.start(0);
    other.script("health", Reply::json({{"status", "starting"}}));
    connect();
    // Both at once, from two threads: neither address stands in for the other.
    std::future<bool> there =
        std::async(std::launch::async, [&] { return compute_check::_is_compute_healthy(other.url()); });
    EXPECT_TRUE(compute_check::_is_compute_healthy(node.url()));
    EXPECT_FALSE(there.get());
    EXPECT_FALSE(guard().first.has_value());
    // That is two calls: one from the direct probe and one from the guard.
    EXPECT_EQ(node.calls("health").size(), 2u);
    EXPECT_EQ(other.calls("health").size(), 1u);
}

// A node is healthy only when the reply is a success and its body is a JSON object whose "status"
// is exactly the string "ok"; extra keys are allowed. A 503, "OK", another key, a boolean, an
// array, a JSON string and plain text all fail.
TEST_F(ComputeCheck, HealthNeedsASuccessAndAJsonObjectWhoseStatusIsExactlyOk) {
    struct Case {
        Reply reply;
        bool healthy;
    };
    const Case cases[] = {
        {Reply::json({{"status", "ok"}}), true},
        {Reply::json({{"status", "ok"}, {"version", "2"}}), true},
        {Reply::json({{"status", "ok"}}, 503), false},
        {Reply::json({{"status", "OK"}}), false},
        {Reply::json({{"state", "ok"}}), false},
        {Reply::json({{"status", true}}), false},
        {Reply::json(Json::array({"ok"})), false},
        {Reply::json("ok"), false},
        {Reply::text("ok"), false},
        {Reply::text(""), false},
    };
    for (const Case& c : cases) {
        node.script("health", c.reply);
        EXPECT_EQ(compute_check::_is_compute_healthy(node.url()), c.healthy) << c.reply.status << " " << c.reply.body;
    }
    // None of these replies made the fake node record a problem.
    EXPECT_TRUE(node.problems().empty());
}

// Although a credential is saved with the connection, the probe sends no Authorization header.
TEST_F(ComputeCheck, HealthProbeCarriesNoCredential) {
    connect("node-secret");
    EXPECT_TRUE(compute_check::_is_compute_healthy(node.url()));
    const auto calls = node.calls("health");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].header("authorization").has_value());
}

TEST_F(ComputeCheck, ARefusedConnectionIsNotHealthy) {
    const tarvo_test::RefusingPort stopped;
    EXPECT_FALSE(compute_check::_is_compute_healthy(stopped.url()));
}

TEST_F(ComputeCheck, ANodeSilentPastTheTimeOutIsNotHealthy) {
    // A healthy reply that comes too late: it waits until the node stops, and
    // the probe has given up on it. The probe's own five seconds are shortened
    // here so the test does not sit through them. The node may read the
    // request only after the probe gave up, so it is waited for.
    node.script("health", Reply{.body = R"({"status": "ok"})", .delay = std::chrono::hours(1)});
    EXPECT_FALSE(compute_check::_is_compute_healthy(node.url(), std::chrono::seconds(1)));
    EXPECT_EQ(node.await_calls("health").size(), 1u);
}

TEST_F(ComputeCheck, GuardPassesWithAConnectionAndAHealthyNode) {
    connect();
    const auto [status, printed] = guard();
    EXPECT_FALSE(status.has_value());
    EXPECT_EQ(printed, "");
}

TEST_F(ComputeCheck, WithoutAConnectionTheGuardEndsWithoutContactingTheNode) {
    // Both a missing record and an empty one end the command, and the node journal shows no
    // request was made.
    for (const bool empty_record : {false, true}) {
        if (empty_record) tarvo_cli::compute::state::save(Json::object());
        const auto [status, printed] = guard();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(printed, k_not_running);
    }
    EXPECT_TRUE(node.journal().empty());
}

TEST_F(ComputeCheck, AnUnhealthyOrStoppedNodeEndsTheCommandWithTheSameLine) {
    connect();
    // The two replies are used in order: a 500 carrying an ok body, then a "starting" status. An
    // unreachable port follows.
    node.script("health", Reply::json({{"status", "ok"}}, 500));
    node.script("health", Reply::json({{"status", "starting"}}));
    for (int i = 0; i < 2; ++i) {
        const auto [status, printed] = guard();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(printed, k_not_running);
    }
    const tarvo_test::RefusingPort stopped;
    const auto [status, printed] = guard(stopped.url());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(printed, k_not_running);
}

class LocalDataset : public tarvo_test::NodeTest {
protected:
    // The exit status of resolve_local_dataset against the node (or `node_url`), what it printed, and the
    // dataset's id when it returned one.
    struct Outcome {
        std::optional<int> status;
        std::string printed;
        std::string dataset_id;
    };
    // dataset_id stays empty when the command ends before a dataset is returned.
    Outcome resolve(const std::string& ref, const std::optional<std::string>& node_url = std::nullopt) {
        const Captured captured;
        Outcome outcome;
        outcome.status = tarvo_test::exit_status([&] {
            outcome.dataset_id =
                compute_check::resolve_local_dataset(node_url.value_or(node.url()), api, "org-1", ref).id;
        });
        outcome.printed = captured.out() + captured.err();
        return outcome;
    }

    // The two datasets sit on different clusters, c-1 and c-2, so one is local and the other is
    // not.
    tarvo_fakes::FakePlatform platform{Json::parse(R"({
      "tokens": ["test-token"],
      "organizations": [{"uuid": "org-1", "name": "Acme"}],
      "datasets": [
        {"id": "d-1", "name": "pump", "organizationId": "org-1", "clusterId": "c-1"},
        {"id": "d-6", "name": "oven", "organizationId": "org-1", "clusterId": "c-2"}
      ]})")};
    tarvo_fakes::SignedInHome signed_in{platform.start()};
    tarvo_api::nocode::APINoCode api{platform.url()};
};

TEST_F(LocalDataset, ADatasetOfTheConnectedClusterIsReturnedSilently) {
    // The dataset resolves by name and by id alike, with nothing printed.
    connect("node-secret", "c-1");
    for (const char* ref : {"pump", "d-1"}) {
        const auto outcome = resolve(ref);
        EXPECT_EQ(outcome.status, std::nullopt);
        EXPECT_EQ(outcome.dataset_id, "d-1");
        EXPECT_EQ(outcome.printed, "");
    }
}

// The node check comes first, so the platform receives no request at all.
TEST_F(LocalDataset, AStoppedNodeEndsTheCommandBeforeThePlatformIsAsked) {
    connect("node-secret", "c-1");
    const tarvo_test::RefusingPort stopped;
    const auto outcome = resolve("pump", stopped.url());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.printed, k_not_running);
    EXPECT_TRUE(platform.journal().empty());
}

// Names must match exactly: "Pump" does not find "pump", and the command ends with the lookup's
// own text.
TEST_F(LocalDataset, ALookUpFailureEndsTheCommandWithItsText) {
    connect("node-secret", "c-1");
    const auto outcome = resolve("Pump");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.printed,
              "No staged dataset 'Pump' on this cluster. Stage one with `tarvo data stage <csv>` or list them with "
              "`tarvo data list`.\n");
}

TEST_F(LocalDataset, ADatasetOnAnotherClusterNamesTheReferenceAsTyped) {
    // A connection whose cluster is not known yet: the scope is the cluster remembered for the organization.
    tarvo_cli::compute::state::save({{"cluster_id", nullptr}, {"controller_credential", "node-secret"}});
    tarvo_cli::compute::state::remember_cluster(tarvo_core::settings::URL_API(), "org-1", "c-2", "node", "cred");
    for (const char* ref : {"oven", "d-6"}) {
        const auto outcome = resolve(ref);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.printed, "'" + std::string(ref) + "' lives on cluster c-2; connect that node first.\n");
    }
}

// Errors from the platform propagate as APIStatusError instead of ending the command.
TEST_F(LocalDataset, PlatformErrorsPassThrough) {
    connect("node-secret", "c-1");
    platform.refuse("datasets.list", 500, "The platform is down", "internal");
    EXPECT_THROW(compute_check::resolve_local_dataset(node.url(), api, "org-1", "pump"),
                 tarvo_api::common::APIStatusError);
}

}  // namespace
