// `tarvo compute connect` and `disconnect` as a user runs them, in the test's
// private network namespace: the fake platform, a fake engine holding the
// node image, a fake `docker` for the compose calls (and for the failures a
// real engine cannot be made to give), and the fake node on port 8000.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "fakes/compute_node/fake_compute_node.hpp"
#include "fakes/docker/fake_docker.hpp"
#include "fakes/engine/fake_engine.hpp"
#include "fakes/fake_platform.hpp"
#include "support/scoped_env.hpp"
#include "support/tarvo_run.hpp"
#include "support/unprivileged.hpp"
#include "tarvo_api/auth/session.hpp"
#include "tarvo_cli/compute/state.hpp"

namespace {

using Json = pytext::ordered_json;
using tarvo_fakes::Reply;
using tarvo_fakes::Request;
using testing::HasSubstr;
using testing::Not;
namespace state = tarvo_cli::compute::state;

// Organization id of the fake platform's only organization; local connects pass it with
// --organization-id.
constexpr const char* k_org = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";

// Fixture for connect and disconnect. The test process and every run share a sandbox HOME with a
// saved session. The CLI talks to a fake platform, to a fake engine that holds one node image, and
// to a fake docker whose calls are recorded.
class Compute : public testing::Test {
protected:
    void SetUp() override {
        // The node's ports 8000 and 8888 are fixed, and tests both probe and occupy them. The
        // macro requires the private network namespace so these ports are the test's own.
        TARVO_REQUIRE_PRIVATE_NETWORK();
        // HOME is set for the test process too, so session::save and state::load/save/state_file
        // here use the same ~/.tarvo the runs use.
        m_env.set("HOME", sandbox.home().string());
        platform.start();
        sandbox.set_env("TARVO_URL_API", platform.url());
        // Lines whole, so that a sentence is found whatever the width.
        sandbox.set_env("COLUMNS", "250");
        // A session for the platform's URL with the one token the fake platform accepts, so runs
        // start signed in.
        tarvo_api::auth::session::save(platform.url(), {.access_token = "test-token"});

        // Image list with one local image, tarvo-test/node:dev. Together with the inspect and tag
        // routes this lets --no-update retag the image ("Node images: 1 retagged").
        engine.route("GET", "/v1.41/images/json", "images.list", [](const Request&) {
            return Reply::json(
                Json::array({{{"Id", "sha256:feed"}, {"RepoTags", {"tarvo-test/node:dev"}}, {"Created", 1700000000}}}));
        });
        // Inspect gives Created as a timestamp string, while the list above gives it as a number.
        engine.route("GET", "/v1.41/images/{name}/json", "images.inspect", [](const Request&) {
            return Reply::json(
                {{"Id", "sha256:feed"}, {"RepoTags", {"tarvo-test/node:dev"}}, {"Created", "2024-01-01T00:00:00Z"}});
        });
        engine.route("POST", "/v1.41/images/{name}/tag", "images.tag",
                     [](const Request&) { return Reply::text("", 201); });
        engine.start();
        // DOCKER_HOST sends the CLI's engine requests to the fake engine, and TARVO_NODE_IMAGES
        // limits the images looked for to its one repository.
        sandbox.set_env("DOCKER_HOST", engine.docker_host());
        sandbox.set_env("TARVO_NODE_IMAGES", "tarvo-test/node");
        // The fake docker's environment is copied into the runs' environment, so their `docker`
        // calls go to this fake and are recorded. Tests that replace it later copy a new fake's
        // environment in the same way.
        for (const auto& [name, value] : docker.env()) sandbox.set_env(name, value);
        // The daemon check and the compose check pass. TheMachineMustBeAbleToRunTheNode shows both
        // happen before any image is looked at or any cluster is registered.
        docker.on("info", 0);
        docker.on("compose version", 0);
    }

    // A stack that starts, flushes and stops cleanly.
    void healthy_stack() {
        // `*` stands for the compose options between `compose` and the subcommand. up, the cache
        // flush and down all succeed here.
        docker.on("compose * up -d", 0);
        docker.on("compose * exec -T redis redis-cli FLUSHALL", 0, "OK\n");
        docker.on("compose * down", 0);
    }

    // args is taken by value so "compute" can be put in front without changing the caller's
    // vector.
    tarvo_test::RunResult compute(std::vector<std::string> args) const {
        args.insert(args.begin(), "compute");
        return sandbox.run(args);
    }
    // A local (not managed) connect to the organization, with --no-update so the engine's image is
    // used as it is, and a name for a newly registered cluster.
    tarvo_test::RunResult connect_local(const std::string& name = "box") const {
        return compute({"connect", "--organization-id", k_org, "--no-update", "--name", name});
    }

    // The docker calls whose arguments, joined by blanks, end with `tail`.
    std::vector<tarvo_fakes::FakeDocker::Call> docker_calls(const std::string& tail) const {
        // Arguments are joined with single spaces and no leading blank, so a tail such as "up -d"
        // matches only the end of the call.
        std::vector<tarvo_fakes::FakeDocker::Call> found;
        for (const auto& call : docker.calls()) {
            std::string joined;
            for (const std::string& arg : call.args) joined += (joined.empty() ? "" : " ") + arg;
            if (joined.ends_with(tail)) found.push_back(call);
        }
        return found;
    }

    // Before anything registers, the state has no clusters key, and this returns an empty array so
    // tests can compare with Json::array().
    Json clusters() const { return platform.state().value("clusters", Json::array()); }

    // Fake platform state with the one accepted token and the one organization.
    tarvo_fakes::FakePlatform platform{Json::parse(R"({
        "tokens": ["test-token"], "organizations": [{"uuid": "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0", "name": "Acme"}]})")};
    tarvo_fakes::FakeEngine engine;
    tarvo_fakes::FakeDocker docker;
    tarvo_test::Sandbox sandbox;

private:
    tarvo_test::ScopedEnv m_env;
};

// A full local connect registers one cluster, starts the stack with that cluster's identity,
// flushes the node's cache once, prints the ports, and saves the connection to a file only its
// owner may read. The controller credential never appears in the output.
TEST_F(Compute, ALocalConnectRegistersStartsTheStackAndSavesTheConnection) {
    healthy_stack();
    const auto r = connect_local();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(clusters().size(), 1u);
    const Json cluster = clusters()[0];
    EXPECT_EQ(cluster["name"], "box");
    EXPECT_EQ(cluster["organizationId"], k_org);
    // The credential is generated by the fake platform at registration, so it is read back to
    // check where it went.
    const std::string credential = cluster["controllerCredential"];
    EXPECT_THAT(r.out, Not(HasSubstr(credential)));
    EXPECT_THAT(r.out, HasSubstr("--no-update: running the local node images as they are (as :"));
    EXPECT_THAT(r.out, HasSubstr("Node images: 1 retagged\n"));
    EXPECT_THAT(r.out, HasSubstr("Compute node connected and running in the background.\n"
                                 "  Compute service:  port 8000\n"
                                 "  SeaweedFS filer:  port 8888\n"
                                 "\n"
                                 "Run tarvo compute disconnect to stop the node.\n"));

    const auto up = docker_calls("up -d");
    ASSERT_EQ(up.size(), 1u);
    // The stack gets the platform URL, the cluster id and credential, production mode, a non-empty
    // image tag and the fixed compose project name through the environment of `up -d`.
    EXPECT_EQ(up[0].env.at("TARVO_PLATFORM_URL"), platform.url());
    EXPECT_EQ(up[0].env.at("TARVO_CLUSTER_ID"), cluster["id"]);
    EXPECT_EQ(up[0].env.at("TARVO_CLUSTER_CREDENTIAL"), credential);
    EXPECT_EQ(up[0].env.at("TARVO_ENV"), "production");
    // The node gets the engine tarvo itself talks to, not necessarily Docker's socket.
    EXPECT_EQ("unix://" + up[0].env.at("TARVO_ENGINE_SOCKET"), engine.docker_host());
    EXPECT_FALSE(up[0].env.at("TARVO_IMAGE_TAG").empty());
    EXPECT_EQ(up[0].env.at("COMPOSE_PROJECT_NAME"), "tarvo-compute");
    EXPECT_EQ(docker_calls("redis-cli FLUSHALL").size(), 1u);

    const auto saved = state::load();
    ASSERT_TRUE(saved);
    std::vector<std::string> keys;
    // The saved state keeps its keys in insertion order, which the list below fixes exactly.
    for (const auto& item : saved->items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"cluster_id", "controller_credential", "organization_id", "managed",
                                              "development", "image_tag", "started_at", "ports"}));
    EXPECT_EQ((*saved)["controller_credential"], credential);
    EXPECT_EQ((*saved)["organization_id"], k_org);
    EXPECT_EQ((*saved)["managed"], false);
    // The ports object is compared through dump(), so its key order and compact form are fixed
    // too.
    EXPECT_EQ((*saved)["ports"].dump(), R"({"compute service":8000,"SeaweedFS filer":8888})");
    // started_at is written with an explicit +00:00 offset.
    EXPECT_THAT((*saved)["started_at"].get<std::string>(), testing::EndsWith("+00:00"));
    // No group or other permission bit is set on the state file, which holds the controller
    // credential.
    const auto perms = std::filesystem::status(state::state_file()).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

// Disconnect asks the node on 8000 to shut its jobs down, takes the stack down and drops the saved
// state, but the cluster stays registered. The next connect reuses it: it keeps its name, --name
// only draws a notice, and no second registration is made.
TEST_F(Compute, ADisconnectedNodeReconnectsAsTheSameCluster) {
    healthy_stack();
    ASSERT_EQ(connect_local().status, 0);
    const std::string id = clusters()[0]["id"];
    // Stands in for the compute service the stack would run, so disconnect's jobs.shutdown request
    // gets an answer.
    tarvo_fakes::FakeComputeNode node;
    node.start(8000);

    const auto off = compute({"disconnect"});
    ASSERT_EQ(off.status, 0) << off.out << off.err;
    EXPECT_EQ(node.calls("jobs.shutdown").size(), 1u);
    EXPECT_THAT(off.out, HasSubstr("Compute node stopped. Cluster " + id +
                                   " stays registered (offline) and is reused by the next `tarvo compute connect`.\n"));
    EXPECT_FALSE(state::load());
    EXPECT_EQ(docker_calls("down").at(0).env.at("COMPOSE_PROJECT_NAME"), "tarvo-compute");
    // Port 8000 is freed before reconnecting; a busy port makes connect refuse
    // (TheMachineMustBeAbleToRunTheNode).
    node.stop();

    const auto again = connect_local("renamed");
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_THAT(again.out, HasSubstr("--name only names a new cluster; cluster " + id +
                                     " keeps its name. Rename it in the TARVO portal.\n"));
    EXPECT_THAT(again.out, HasSubstr("Reconnected as box (cluster " + id + ")\n"));
    EXPECT_EQ(platform.calls("clusters.register_local").size(), 1u);
    EXPECT_EQ(clusters().size(), 1u);
}

// When up fails on a cluster this run registered, the rollback deregisters it after one credential
// exchange, takes down whatever started, and saves no state.
TEST_F(Compute, AStackThatFailsToStartOnANewClusterIsRolledBack) {
    docker.on("compose * up -d", 1, "", "ERROR: for compute  Cannot start service compute: bind: address in use\n");
    docker.on("compose * down", 0);
    const auto r = connect_local();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("Failed to start compute stack:\n"
                                 "ERROR: for compute  Cannot start service compute: bind: address in use\n\n"
                                 "Error during setup — deregistering cluster and shutting down compute stack\n"));
    EXPECT_EQ(platform.calls("cluster_auth.exchange").size(), 1u);
    EXPECT_EQ(platform.calls("clusters.delete").size(), 1u);
    EXPECT_EQ(clusters(), Json::array());
    // Containers that did start before the failure come down too.
    EXPECT_EQ(docker_calls("down").size(), 1u);
    EXPECT_FALSE(state::load());
}

// When up fails on a reused cluster, only the stack is shut down: the cluster is not deleted, and
// the message has no deregistering step.
TEST_F(Compute, AStackThatFailsToStartOnAReusedClusterKeepsTheCluster) {
    healthy_stack();
    ASSERT_EQ(connect_local().status, 0);
    ASSERT_EQ(compute({"disconnect"}).status, 0);
    // From here on, a docker whose start fails.
    tarvo_fakes::FakeDocker failing;
    for (const auto& [name, value] : failing.env()) sandbox.set_env(name, value);
    // on() returns the fake, so the answers chain.
    failing.on("info", 0)
        .on("compose version", 0)
        .on("compose * up -d", 1, "", "no such image\n")
        .on("compose * down", 0);

    const auto r = connect_local();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("Failed to start compute stack:\nno such image\n\n"
                                 "Error during setup — shutting down compute stack\n"));
    EXPECT_EQ(platform.calls("clusters.delete").size(), 0u);
    EXPECT_EQ(clusters().size(), 1u);
}

// Ctrl-C arrives while the rollback's credential exchange is held for 20 seconds. The run exits
// with 130, yet `down` still runs once and no state is left.
TEST_F(Compute, ACancelledDeregistrationStillTakesTheStackDown) {
    docker.on("compose * up -d", 1, "", "failed\n");
    docker.on("compose * down", 0);
    platform.delay("cluster_auth.exchange", std::chrono::seconds(20));
    tarvo_test::RunOptions options;
    // The interrupt is sent once the delayed exchange request has reached the platform, so it
    // falls inside the deregistration.
    options.interrupt_when = [&] { return !platform.calls("cluster_auth.exchange").empty(); };
    auto argv = std::vector<std::string>{"compute", "connect", "--organization-id", k_org, "--no-update"};
    const auto r = sandbox.run(argv, options);
    // 130 is 128 plus SIGINT's number 2.
    EXPECT_EQ(r.status, 130) << r.out << r.err;
    EXPECT_EQ(docker_calls("down").size(), 1u);
    EXPECT_FALSE(state::load());
}

TEST_F(Compute, CtrlCDuringTheStartDeregistersTheNewCluster) {
    // The stack comes up, but its cache will not flush: Ctrl-C while it retries.
    docker.on("compose * up -d", 0);
    // Every flush attempt fails, so the start keeps retrying until the interrupt, which is sent
    // after the first attempt is recorded.
    docker.on("compose * exec -T redis redis-cli FLUSHALL", 1, "", "not ready\n");
    docker.on("compose * down", 0);
    tarvo_test::RunOptions options;
    options.interrupt_when = [&] { return !docker_calls("redis-cli FLUSHALL").empty(); };
    const auto r =
        sandbox.run({"compute", "connect", "--organization-id", k_org, "--no-update", "--name", "box"}, options);
    EXPECT_EQ(r.status, 130) << r.out << r.err;
    // The Ctrl-C that ended the start does not also cut the rollback short.
    EXPECT_EQ(platform.calls("cluster_auth.exchange").size(), 1u);
    EXPECT_EQ(platform.calls("clusters.delete").size(), 1u);
    EXPECT_EQ(clusters(), Json::array());
    EXPECT_EQ(docker_calls("down").size(), 1u);
    EXPECT_FALSE(state::load());
}

// After disconnect the platform's cluster list is emptied. The next connect cannot reuse the
// remembered id and registers a new cluster, keeping the old name "box" although this run passes
// no --name.
TEST_F(Compute, ARememberedClusterGoneFromThePlatformIsReplaced) {
    healthy_stack();
    ASSERT_EQ(connect_local().status, 0);
    ASSERT_EQ(compute({"disconnect"}).status, 0);
    const std::string old_id = clusters()[0]["id"];
    platform.update([](Json& s) { s["clusters"] = Json::array(); });

    const auto r = compute({"connect", "--organization-id", k_org, "--no-update"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string new_id = clusters()[0]["id"];
    EXPECT_NE(new_id, old_id);
    EXPECT_EQ(clusters()[0]["name"], "box");
    EXPECT_THAT(r.out, HasSubstr("Cluster " + old_id +
                                 " can no longer be used (deleted on the platform); registered 'box' (new cluster " +
                                 new_id + ") instead."));
}

// A managed cluster whose credential no longer matches on the platform is registered again under
// its own id, with no name in the request. The saved state of a managed connection has a null
// organization_id.
TEST_F(Compute, AManagedClusterWhoseCredentialWasRevokedIsRegisteredAgainUnderItsId) {
    healthy_stack();
    ASSERT_EQ(compute({"connect", "--managed", "--no-update"}).status, 0);
    ASSERT_EQ(compute({"disconnect"}).status, 0);
    const std::string id = clusters()[0]["id"];
    // Any value other than the credential the CLI holds makes it unusable for the next connect.
    platform.update([](Json& s) { s["clusters"][0]["controllerCredential"] = "revoked"; });

    const auto r = compute({"connect", "--managed", "--no-update"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Re-registered as "));
    EXPECT_THAT(r.out, HasSubstr("(cluster " + id + ")"));
    EXPECT_THAT(r.out, HasSubstr("Registered as a platform managed cluster.\n"));
    const auto second = platform.calls("clusters.register_managed").back();
    EXPECT_EQ(second.fields["clusterId"], id);
    EXPECT_FALSE(second.fields.contains("name"));
    EXPECT_EQ(state::load().value()["organization_id"], nullptr);
}

// A development connect reads grant organizations from a CSV: a header line and two UUIDs give two
// grant ids. The cluster is registered as managed with development true and a name ending in
// -development.
TEST_F(Compute, GrantsRestrictAManagedClusterAndAreCounted) {
    healthy_stack();
    // The CSV is written into the sandbox home; the command names it by the relative path
    // ./grants.csv.
    std::ofstream(sandbox.home() / "grants.csv") << "org\n" << k_org << "\n11111111-2222-3333-4444-555555555555\n";
    const auto r = compute({"connect", "--development", "./grants.csv", "--no-update"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Registered as a development cluster — only platform staff can see it.\n"));
    const Json body = platform.calls("clusters.register_managed").at(0).fields;
    EXPECT_EQ(body["development"], true);
    EXPECT_EQ(body["grantOrganizationIds"].size(), 2u);
    EXPECT_EQ(body["name"].get<std::string>().ends_with("-development"), true);
}

// Each bad option combination or grants file exits 1 with its own line. No docker command runs and
// no cluster is registered, so the checks on the arguments come before everything else.
TEST_F(Compute, RefusalsComeBeforeAnythingIsRegisteredOrStarted) {
    std::ofstream(sandbox.home() / "empty.csv") << "";
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"--managed", "a.csv", "--development", "b.csv"}, "--managed and --development cannot be used together.\n"},
        {{"--managed", "empty.csv"}, "--managed: grants CSV file empty.csv names no organization UUID"},
        {{"--development", "missing.csv"}, "--development: grants CSV file not found: missing.csv\n"},
        {{"--organization-id", "acme"}, "--organization-id is not an organization UUID: 'acme'\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"connect"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = compute(args);
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_THAT(r.out, HasSubstr(c.line));
    }
    // Not even `docker info` ran across the four runs.
    EXPECT_EQ(docker.calls().size(), 0u);
    EXPECT_EQ(clusters(), Json::array());
}

// Machine checks, in the order they are met. With both ports busy, both are named. With a state
// saved and port 8000 answering, connect counts the node as running. With the ports free, a stale
// state only draws a notice and the docker daemon and compose are checked next.
TEST_F(Compute, TheMachineMustBeAbleToRunTheNode) {
    tarvo_fakes::FakeComputeNode compute_port, filer_port;
    compute_port.start(8000);
    filer_port.start(8888);
    const auto busy = connect_local();
    EXPECT_EQ(busy.status, 1);
    EXPECT_THAT(busy.out, HasSubstr("Port conflict — the following ports are already in use:\n"
                                    "  port 8000 (compute service)\n"
                                    "  port 8888 (SeaweedFS filer)\n"));

    // The fake nodes still hold both ports, so the saved state is taken as a running node, and
    // this refusal is the whole output.
    state::save({{"cluster_id", "c-1"}});
    const auto running = connect_local();
    EXPECT_EQ(running.status, 1);
    EXPECT_EQ(running.out, "Already connected — compute node is already running\n");

    // With the ports free, the saved state is stale. The two remaining runs print the "Continuing"
    // notice before their refusal.
    compute_port.stop();
    filer_port.stop();
    tarvo_fakes::FakeDocker stopped;
    for (const auto& [name, value] : stopped.env()) sandbox.set_env(name, value);
    // A docker whose daemon check fails, so the run stops there.
    stopped.on("info", 1, "", "Cannot connect to the Docker daemon");
    const auto no_daemon = connect_local();
    EXPECT_EQ(no_daemon.status, 1);
    EXPECT_EQ(no_daemon.out,
              "Previous state exists but no compute service is running. Continuing.\n"
              "Docker daemon is not running. Please start Docker and try again.\n");

    // A docker without compose: found before any image is looked at or cluster registered.
    tarvo_fakes::FakeDocker without_compose;
    for (const auto& [name, value] : without_compose.env()) sandbox.set_env(name, value);
    without_compose.on("info", 0).on("compose version", 1, "", "docker: 'compose' is not a docker command.\n");
    const auto no_compose = connect_local();
    EXPECT_EQ(no_compose.status, 1);
    EXPECT_EQ(no_compose.out,
              "Previous state exists but no compute service is running. Continuing.\n"
              "Docker Compose is not available: `docker compose version` failed. Install the Compose plugin of the "
              "Docker CLI (package docker-compose-plugin) and try again.\n");
    // No engine request was made by any of the four runs, so none of them reached the image step
    // or registered a cluster.
    EXPECT_EQ(engine.journal().size(), 0u);
    EXPECT_EQ(clusters(), Json::array());
}

// Compose writes CR LF and rewrites its progress lines with CRs: the user
// sees the lines as a terminal would have shown them.
TEST_F(Compute, ComposesOutputIsShownAsItsTerminalWouldHaveShownIt) {
    // CR LF line ends, and a bare CR that overwrites "Creating compute ... " with its final form.
    // The expected text keeps only the last version of each line, with LF ends.
    const std::string written =
        "Creating network ... done\r\nCreating compute ... \rCreating compute ... error\r\nERROR: boom\r\n";
    const std::string shown = "Creating network ... done\nCreating compute ... error\nERROR: boom\n";
    docker.on("compose * up -d", 1, "", written);
    // The first `down`, the rollback's, succeeds once. After that, `down` fails with the same
    // CR-laden output, and the later disconnect shows it cleaned the same way.
    docker.on("compose * down", 0, "", "", 1);
    docker.on("compose * down", 1, "", written);

    const auto started = connect_local();
    EXPECT_EQ(started.status, 1);
    EXPECT_THAT(started.out, HasSubstr("Failed to start compute stack:\n" + shown + "\nError during setup"));

    // A state with only a cluster id gives disconnect something to stop; no node answers on 8000
    // here.
    state::save({{"cluster_id", "c-7"}});
    const auto stopped = compute({"disconnect"});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.out, "Failed to stop compute stack:\n" + shown + "\n");
}

// Two connects at once take a machine-wide lock: one runs to the end, the other is refused at
// once. There is one registration, one `up` and one saved state, and the saved state names the
// single cluster.
TEST_F(Compute, TwoConnectsStartedTogetherRegisterOneCluster) {
    healthy_stack();
    // The run that takes the machine first is held at its registration for longer than the other waits.
    platform.delay("clusters.register_local", std::chrono::seconds(8));
    auto one = std::async(std::launch::async, [&] { return connect_local(); });
    auto other = std::async(std::launch::async, [&] { return connect_local(); });
    std::vector<tarvo_test::RunResult> runs{one.get(), other.get()};
    // Sorting by status puts the successful run first, whichever thread ran it.
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.status < b.status; });

    EXPECT_EQ(runs[0].status, 0) << runs[0].out << runs[0].err;
    EXPECT_EQ(runs[1].status, 1) << runs[1].out << runs[1].err;
    EXPECT_EQ(runs[1].out,
              "Another `tarvo compute connect` or `disconnect` is running on this machine. Let it finish, then try "
              "again.\n");
    EXPECT_EQ(platform.calls("clusters.register_local").size(), 1u);
    ASSERT_EQ(clusters().size(), 1u);
    EXPECT_EQ(docker_calls("up -d").size(), 1u);
    EXPECT_EQ(state::load().value()["cluster_id"], clusters()[0]["id"]);
}

// A connect started while a disconnect holds the lock in a 12-second `down` waits, then is refused
// without starting the stack. The disconnect still completes, removing the state and keeping the
// cluster.
TEST_F(Compute, AConnectDuringADisconnectWaitsThenRefuses) {
    healthy_stack();
    ASSERT_EQ(connect_local().status, 0);
    // From here on, a docker whose `down` takes longer than a connect waits.
    tarvo_fakes::FakeDocker slow;
    for (const auto& [name, value] : slow.env()) sandbox.set_env(name, value);
    slow.on("info", 0)
        .on("compose version", 0)
        .on("compose * up -d", 0)
        .on("compose * exec -T redis redis-cli FLUSHALL", 0, "OK\n")
        .on("compose * down", 0, "", "", std::nullopt, std::chrono::seconds(12));
    // Counts the slow fake's calls whose last argument equals last: "down" for a down and "-d" for
    // an `up -d`.
    const auto calls_ending = [&](const std::string& last) {
        std::size_t count = 0;
        for (const auto& call : slow.calls()) count += !call.args.empty() && call.args.back() == last;
        return count;
    };

    auto off = std::async(std::launch::async, [&] { return compute({"disconnect"}); });
    // Polls every 20 ms, for up to 30 seconds, until the disconnect's `down` reaches the fake; the
    // connect then starts while that call is in flight.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (calls_ending("down") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(calls_ending("down"), 1u);
    const auto on = connect_local();
    const auto stopped = off.get();

    EXPECT_EQ(on.status, 1) << on.out << on.err;
    EXPECT_EQ(on.out,
              "Another `tarvo compute connect` or `disconnect` is running on this machine. Let it finish, then try "
              "again.\n");
    // No `up -d` was issued by the refused connect.
    EXPECT_EQ(calls_ending("-d"), 0u);
    EXPECT_EQ(stopped.status, 0) << stopped.out << stopped.err;
    EXPECT_FALSE(state::load());
    EXPECT_EQ(clusters().size(), 1u);
}

// With no saved connection, disconnect exits 1 and runs no docker command.
TEST_F(Compute, DisconnectWithoutAConnectionChangesNothing) {
    const auto r = compute({"disconnect"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No compute node is connected. Nothing to disconnect.\n");
    EXPECT_EQ(docker.calls().size(), 0u);
}

// First run: the node reports two jobs that failed to shut down, and `down` fails, so the exit is
// 1 and the state is kept for another try. Second run: shutdown answers 500, which is only
// reported, `down` succeeds, and the state is removed.
TEST_F(Compute, DisconnectReportsWhatTheNodeAndTheStackSay) {
    state::save({{"cluster_id", "c-7"}, {"controller_credential", "secret"}});
    tarvo_fakes::FakeComputeNode node;
    node.start(8000);
    // The count of 2 printed below is the number of entries in failed.
    node.script("jobs.shutdown", Reply::json({{"failed", {{"j1", "x"}, {"j2", "y"}}}}));
    // The first `down` fails, once; later ones succeed.
    docker.on("compose * down", 1, "", "ERROR: network busy\n", 1);
    docker.on("compose * down", 0);

    const auto failed = compute({"disconnect"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out,
              "2 job(s) did not confirm shutdown cleanly — check `docker ps --filter label=tarvo.job_id` "
              "for leftover containers.\n"
              "Failed to stop compute stack:\nERROR: network busy\n\n");
    EXPECT_TRUE(state::load());

    node.script("jobs.shutdown", Reply::text("boom", 500));
    const auto again = compute({"disconnect"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(node.calls("jobs.shutdown").size(), 2u);
    EXPECT_EQ(again.out,
              "Failed to shut down active jobs cleanly (500): boom\n"
              "Compute node stopped. Cluster c-7 stays registered (offline) and is reused by the next "
              "`tarvo compute connect`.\n");
    EXPECT_FALSE(state::load());
}

// A ~/.tarvo, or its compute folder, the user may not write in ends
// disconnect with one line naming the folder and saying what to do, and every
// saved file stays as it is. Run without privileges: root is refused nothing.
TEST_F(Compute, DisconnectWhereTheUserMayNotWriteIsRefusedInOneLine) {
    namespace fs = std::filesystem;
    healthy_stack();
    ASSERT_EQ(connect_local().status, 0);
    const fs::path tarvo = sandbox.home() / ".tarvo";
    const fs::path compose = tarvo / "compute" / "docker-compose.yml";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        fs::path locked;  // the folder made read-only
        std::string refused;
    };
    const Case cases[] = {
        {"the compose file kept, in a ~/.tarvo that takes no new file", [] {}, tarvo,
         "The file " + state::state_file().string() + " cannot be saved, as you may not write in " + tarvo.string()},
        {"a stale compose file, in a compute folder that takes no new file",
         [&] { std::ofstream(compose) << "services: {}\n"; }, compose.parent_path(),
         "The file " + compose.string() + " cannot be saved, as you may not write in " +
             compose.parent_path().string()},
        {"no compute folder, in a ~/.tarvo that takes no new folder", [&] { fs::remove_all(compose.parent_path()); },
         tarvo,
         "The folder " + compose.parent_path().string() + " cannot be made, as you may not write in " + tarvo.string()},
    };
    for (const Case& c : cases) {
        c.prepare();
        // The folder keeps read and search rights but loses write, so existing files stay readable
        // while nothing new can be created in it.
        fs::permissions(c.locked, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        // Snapshot of everything under ~/.tarvo, compared after the run to show no saved file
        // changed.
        const auto before = tarvo_test::contents_under(tarvo);

        // Run without privileges, since root would be allowed to write anyway.
        const auto r = sandbox.run({"compute", "disconnect"}, {.unprivileged = true});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, "Error: " + c.refused + "; give yourself write access to that folder, then try again.\n")
            << c.what;
        EXPECT_EQ(tarvo_test::contents_under(tarvo), before) << c.what;
        // Full owner rights come back, so the next case's prepare step and later cleanup can write
        // there.
        fs::permissions(c.locked, fs::perms::owner_all, fs::perm_options::replace);
    }
    // After every refusal the saved connection is still there.
    EXPECT_TRUE(state::load());
}

// A compute state that cannot be read, or a ~/.tarvo on a read-only file
// system, ends disconnect with one line naming the place and saying what to
// do, before the stack is touched; every saved file stays as it is. Run
// without privileges: root is refused nothing.
TEST_F(Compute, DisconnectWithAStateItCannotReadOrChangeIsRefusedInOneLine) {
    namespace fs = std::filesystem;
    healthy_stack();
    ASSERT_EQ(connect_local().status, 0);
    const fs::path tarvo = sandbox.home() / ".tarvo";
    const fs::path file = state::state_file();
    // A read-only view may not be available; the case that needs it is added only when it is.
    const auto read_only = tarvo_test::read_only_view(tarvo);
    struct Case {
        const char* what;
        fs::path closed;  // given no access at all, when not empty
        tarvo_test::RunOptions options;
        std::string refusal;
    };
    std::vector<Case> cases = {
        {"a state file the user may not read",
         file,
         {.unprivileged = true},
         "The file " + file.string() +
             " cannot be read by you (permission denied), as it may belong to another user; give yourself read "
             "access to it or remove it, then try again."},
        {"a ~/.tarvo the user may not look in",
         tarvo,
         {.unprivileged = true},
         "The file " + file.string() + " cannot be read, as you may not look in " + tarvo.string() +
             "; give yourself access to that folder, then try again."},
    };
    if (read_only)
        cases.push_back({"a ~/.tarvo on a read-only file system",
                         {},
                         {.wrapper = *read_only},
                         "The lock file " + (tarvo / "compute_connection.lock").string() + " cannot be opened, as " +
                             tarvo.string() + " is on a read-only file system; make it writable, then try again."});
    for (const Case& c : cases) {
        const auto before = tarvo_test::contents_under(tarvo);
        // Permissions to restore after the case. A case with no closed path changes none.
        const fs::perms was = c.closed.empty() ? fs::perms::none : fs::status(c.closed).permissions();
        if (!c.closed.empty()) fs::permissions(c.closed, fs::perms::none, fs::perm_options::replace);

        const auto r = sandbox.run({"compute", "disconnect"}, c.options);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, "Error: " + c.refusal + "\n") << c.what;
        // Restored before the snapshot comparison, so the comparison can read everything again.
        if (!c.closed.empty()) fs::permissions(c.closed, was, fs::perm_options::replace);
        EXPECT_EQ(tarvo_test::contents_under(tarvo), before) << c.what;
    }
    // No case reached the stack: each refusal came before `down`.
    EXPECT_TRUE(docker_calls("down").empty());
    EXPECT_TRUE(state::load());
}

// A connection lock the user may not open ends disconnect with one line
// naming it and saying what to do, before the node or the stack is touched.
// Run without privileges: root is refused nothing.
TEST(ComputeLock, AConnectionLockTheUserMayNotOpenIsRefusedInOneLine) {
    namespace fs = std::filesystem;
    // A plain test without the fixture: the refusal comes before the node, the stack or the
    // platform would be used, so none is started.
    tarvo_test::Sandbox sandbox;
    // HOME is set for this process as well, so state::save writes into the sandbox the run reads.
    const tarvo_test::ScopedEnv home{{"HOME", sandbox.home().string()}};
    state::save({{"cluster_id", "c-7"}});
    const fs::path lock = sandbox.home() / ".tarvo" / "compute_connection.lock";
    std::ofstream(lock).close();
    // The lock file exists but grants no access, so an unprivileged run cannot open it.
    fs::permissions(lock, fs::perms::none, fs::perm_options::replace);

    const auto r = sandbox.run({"compute", "disconnect"}, {.unprivileged = true});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: The lock file " + lock.string() +
                         " cannot be opened by you (permission denied); remove it, then try again.\n");
    EXPECT_TRUE(state::load());
}

}  // namespace
