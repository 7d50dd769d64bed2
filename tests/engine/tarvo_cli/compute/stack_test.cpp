// `tarvo compute connect` and `disconnect` as a user runs them against a real
// engine: docker-compose behind the `docker compose` plugin starts the node's
// stack from stand-in images tagged with the compose file's names, and the
// containers really run on 127.0.0.1:8000 and :8888. Only the platform is fake.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fakes/engine/real_engine.hpp"
#include "fakes/fake_platform.hpp"
#include "http/http.hpp"
#include "process/process.hpp"
#include "pytext/ordered_json.hpp"
#include "support/scoped_env.hpp"
#include "support/tarvo_run.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_api/auth/session.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_core/containers/images.hpp"

namespace {

using Json = pytext::ordered_json;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

constexpr const char* k_org = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
constexpr const char* k_project = "tarvo-compute";

// Makes the literal `docker compose ...` run Debian's docker-compose.
constexpr const char* k_compose_plugin = R"(#!/bin/sh
if [ "$1" = docker-cli-plugin-metadata ]; then
  echo '{"SchemaVersion":"0.1.0","Vendor":"tarvo tests","Version":"1.29.2","ShortDescription":"docker-compose"}'
  exit 0
fi
[ "$1" = compose ] && shift
exec docker-compose "$@"
)";

// What 127.0.0.1:<port> answers at "/"; nothing where nothing answers.
std::optional<std::string> page_at(int port) {
    try {
        return http::send({.method = "GET",
                           .url = "http://127.0.0.1:" + std::to_string(port) + "/",
                           .timeout = std::chrono::seconds(5)})
            .body;
    } catch (const http::Error&) {
        return std::nullopt;
    }
}

bool answers(int port) { return page_at(port).has_value(); }

// What the compute stand-in answers every request with. Once the stack is down
// its port is free, and on a shared machine another program may take it and
// answer there.
const std::optional<std::string> k_node_page = R"({"stopped":[],"failed":[]})";

class ComputeStack : public testing::Test {
protected:
    void SetUp() override {
        std::string why_not;
        m_engine = tarvo_fakes::real_engine(&why_not);
        if (m_engine == nullptr) GTEST_SKIP() << why_not;
        for (const char* tool : {"docker", "docker-compose"})
            if (!process::find_executable(tool)) GTEST_SKIP() << "'" << tool << "' is not installed (scripts/test)";
        m_ports.emplace();
        // connect lists the engine's images, and one test removes one.
        m_image_records.emplace();
        for (const int port : {8000, 8888})
            if (answers(port)) GTEST_SKIP() << "port " << port << " is taken on this machine";

        const fs::path plugins = m_docker_config.path() / "cli-plugins";
        fs::create_directories(plugins);
        std::ofstream(plugins / "docker-compose") << k_compose_plugin;
        fs::permissions(plugins / "docker-compose", fs::perms::owner_all);
        m_docker_env = {{"DOCKER_HOST", m_engine->docker_host}, {"DOCKER_CONFIG", m_docker_config.path().string()}};

        // The stand-ins, under the names the compose file starts.
        const std::string tag = tarvo_core::containers::images::get_tag();
        for (const auto& [stand_in, name] :
             {std::pair<std::string, std::string>{"stack-compute", "rizazere/ddm-compute:" + tag},
              {"stack-filer", "chrislusf/seaweedfs:3.80"},
              {"stack-redis", "redis:7-alpine"}}) {
            const std::string source = m_engine->image(stand_in, "1");
            ASSERT_EQ(docker({"pull", "-q", source}).status, 0);
            ASSERT_EQ(docker({"tag", source, name}).status, 0);
        }

        m_env.set("HOME", sandbox.home().string());
        platform.start();
        tarvo_api::auth::session::save(platform.url(), {.access_token = "test-token"});
        sandbox.set_env("TARVO_URL_API", platform.url());
        sandbox.set_env("TARVO_NODE_IMAGES", "rizazere/ddm-compute");
        sandbox.set_env("COLUMNS", "250");
        for (const auto& [name, value] : m_docker_env) sandbox.set_env(name, value);
    }

    void TearDown() override {
        // Whatever the test left running comes down, so the ports are free for the next.
        const fs::path file = sandbox.home() / ".tarvo" / "compute" / "docker-compose.yml";
        if (m_ports && fs::exists(file)) docker({"compose", "-f", file.string(), "-p", k_project, "down"});
    }

    process::Result docker(std::vector<std::string> args) const {
        args.insert(args.begin(), "docker");
        return process::run({.argv = std::move(args), .env = m_docker_env});
    }

    // The stack's containers, running or not.
    std::string stack_containers() const {
        return docker({"ps", "-a", "-q", "--filter", std::string("label=com.docker.compose.project=") + k_project}).out;
    }

    tarvo_test::RunResult compute(std::vector<std::string> args) const {
        args.insert(args.begin(), "compute");
        return sandbox.run(args, {.timeout_seconds = 180});
    }

    tarvo_fakes::FakePlatform platform{Json::parse(R"({
        "tokens": ["test-token"], "organizations": [{"uuid": "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0", "name": "Acme"}]})")};
    tarvo_test::Sandbox sandbox;
    const tarvo_fakes::RealEngine* m_engine = nullptr;

private:
    tarvo_test::TempDir m_docker_config;
    std::map<std::string, std::string> m_docker_env;
    std::optional<tarvo_fakes::HostPortsLock> m_ports;
    std::optional<tarvo_fakes::ImageRecordsLock> m_image_records;
    tarvo_test::ScopedEnv m_env;
};

TEST_F(ComputeStack, ConnectStartsTheStackWithItsVariablesAndDisconnectTakesItAway) {
    const auto connected = compute({"connect", "--organization-id", k_org, "--no-update", "--name", "box"});
    ASSERT_EQ(connected.status, 0) << connected.out << connected.err;
    EXPECT_THAT(connected.out, HasSubstr("Compute node connected and running in the background."));
    EXPECT_THAT(connected.out, Not(HasSubstr("could not clear stale session cache")));
    EXPECT_TRUE(tarvo_cli::compute::state::load());

    const http::Response node = http::send({.method = "GET", .url = "http://127.0.0.1:8000/"});
    EXPECT_EQ(node.status, 200);
    EXPECT_EQ(node.body, k_node_page);
    EXPECT_TRUE(answers(8888));

    const Json clusters = platform.state().value("clusters", Json::array());
    ASSERT_EQ(clusters.size(), 1u);
    const process::Result inspected =
        docker({"inspect", "--format", "{{json .Config.Env}} {{json .Mounts}}", std::string(k_project) + "_compute_1"});
    ASSERT_EQ(inspected.status, 0) << inspected.err;
    const std::size_t gap = inspected.out.find("] ");
    ASSERT_NE(gap, std::string::npos) << inspected.out;
    const Json env = Json::parse(inspected.out.substr(0, gap + 1));
    const Json mounts = Json::parse(inspected.out.substr(gap + 2));
    for (const std::string& variable :
         {"TARVO_PLATFORM_URL=" + platform.url(), "TARVO_CLUSTER_ID=" + clusters[0]["id"].get<std::string>(),
          "TARVO_CLUSTER_CREDENTIAL=" + clusters[0]["controllerCredential"].get<std::string>(),
          std::string("TARVO_ENV=production"), "TARVO_IMAGE_TAG=" + tarvo_core::containers::images::get_tag()})
        EXPECT_THAT(env, testing::Contains(variable));
    // The node drives the engine tarvo itself talks to.
    bool engine_mounted = false;
    for (const Json& mount : mounts)
        engine_mounted |= mount.value("Source", "") == m_engine->socket_path &&
                          mount.value("Destination", "") == "/var/run/docker.sock";
    EXPECT_TRUE(engine_mounted) << mounts.dump();
    // Disconnect lets the services end as they would on any stop: the filer closes its files.
    for (const char* service : {"compute", "seaweedfs", "redis"}) {
        const process::Result stop_signal =
            docker({"inspect", "--format", "{{.Config.StopSignal}}", std::string(k_project) + "_" + service + "_1"});
        EXPECT_THAT(stop_signal.out, testing::AnyOf("15\n", "SIGTERM\n")) << service << stop_signal.err;
    }

    const auto disconnected = compute({"disconnect"});
    ASSERT_EQ(disconnected.status, 0) << disconnected.out << disconnected.err;
    EXPECT_THAT(disconnected.out, HasSubstr("Compute node stopped."));
    EXPECT_THAT(disconnected.out, Not(HasSubstr("Failed to shut down active jobs cleanly")));
    EXPECT_EQ(stack_containers(), "");
    EXPECT_NE(page_at(8000), k_node_page);
    EXPECT_FALSE(tarvo_cli::compute::state::load());
}

// The engine refuses a service (its image is missing): what compose created
// comes down again, and the cluster made for this start is deregistered.
TEST_F(ComputeStack, AStackThatCannotStartIsTakenDownAndItsClusterDeregistered) {
    ASSERT_EQ(docker({"rmi", "redis:7-alpine"}).status, 0);
    const auto connected = compute({"connect", "--organization-id", k_org, "--no-update", "--name", "box"});
    EXPECT_EQ(connected.status, 1) << connected.out << connected.err;
    EXPECT_THAT(connected.out, HasSubstr("Failed to start compute stack:"));
    EXPECT_THAT(connected.out, HasSubstr("Error during setup — deregistering cluster and shutting down compute stack"));
    EXPECT_EQ(stack_containers(), "");
    EXPECT_EQ(docker({"network", "ls", "-q", "--filter", std::string("name=") + k_project + "_default"}).out, "");
    EXPECT_EQ(platform.state().value("clusters", Json::array()), Json::array());
    EXPECT_FALSE(tarvo_cli::compute::state::load());
    EXPECT_FALSE(answers(8000));
}

}  // namespace
