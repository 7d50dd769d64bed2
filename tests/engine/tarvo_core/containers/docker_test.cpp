// The container utilities against a real engine.

#include "tarvo_core/containers/docker.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "fakes/engine/real_engine.hpp"
#include "http/http.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_core/containers/docker_historian.hpp"
#include "term/terminal.hpp"

namespace {

namespace docker = tarvo_core::containers::docker;
namespace historian = tarvo_core::containers::docker_historian;
using docker::Json;
using namespace std::chrono_literals;

// Points the utilities at the test engine for one test.
class Utilities : public tarvo_fakes::EngineTest {
protected:
    // Reaches the engine that the fixture points the utilities at.
    const tarvo_fakes::RealEngine& real() const { return engine(); }
    // The fixture's image `name:tag`, published for this test alone.
    std::string own(std::string_view name, std::string_view tag) const {
        return engine().own_copy(engine().image(name, tag));
    }

    // What the service at host:port answers, once it answers.
    static std::string fetch(const std::string& moniker) {
        const std::string port = moniker.substr(moniker.rfind(':') + 1);
        for (int i = 0; i < 50; ++i) {
            try {
                const auto reply = http::send({.url = "http://127.0.0.1:" + port + "/", .timeout = 2s});
                if (reply.ok()) return reply.body;
            } catch (const http::TransportError&) {
            }
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }
};

// True when a JSON array holds the string as one of its elements.
bool has(const Json& list, const std::string& item) { return std::find(list.begin(), list.end(), item) != list.end(); }

TEST_F(Utilities, ASimulatorStartsIsListedLoggedReachedAndStopped) {
    const std::string image = own("sim", "1");
    const std::string id = docker::sim_start(image, true, false);
    const Json info = docker::get_info_container(id);
    const std::string name = info["name"];
    EXPECT_EQ(info["status"], "running");
    EXPECT_EQ(info["image"], image);
    const std::string moniker = info["moniker"];
    // rfind from position 0 only matches a prefix, so the moniker must begin with "localhost:".
    ASSERT_EQ(moniker.rfind("localhost:", 0), 0u) << moniker;
    EXPECT_EQ(fetch(moniker), "sim:1\n");
    EXPECT_NE(info["ports"].get<std::string>().find("->1337/tcp"), std::string::npos) << info.dump();
    // Passing true gives the moniker as seen from inside the container, with the container port.
    const std::string inside = docker::get_info_container(id, true)["moniker"];
    EXPECT_TRUE(inside.ends_with(":1337")) << inside;

    const auto running = docker::sim_list_running();
    const auto record = std::find_if(running.begin(), running.end(), [&](const Json& r) { return r["name"] == name; });
    ASSERT_NE(record, running.end());
    EXPECT_TRUE(has((*record)["env"], "IS_HISTORIAN_ENABLED=1"));
    // The version reported is the image's tag.
    EXPECT_EQ((*record)["version"], "1");
    EXPECT_EQ((*record)["ports"], info["ports"]);

    std::ostringstream out;
    std::istringstream in;
    {
        // Standard output goes to out only inside this block. The block closes before out is read,
        // ending the redirect.
        term::Terminal::Redirect capture(term::Terminal::standard_output(), out, in, {});
        docker::sim_logs(name);
    }
    EXPECT_EQ(out.str(), "started\n");

    docker::stop(name);
    // A simulator started by sim_start is removed on stop, not just stopped, so its info reads
    // "not found".
    EXPECT_EQ(docker::get_info_container(name)["status"], "not found") << "a simulator tarvo started is removed";
    const auto after = docker::sim_list_running();
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [&](const Json& r) { return r["name"] == name; }));
}

TEST_F(Utilities, WithoutTheHistorianTheSimulatorIsToldSo) {
    const std::string id = docker::sim_start(own("sim", "2"), false, false);
    const auto running = docker::sim_list_running();
    const auto record = std::find_if(running.begin(), running.end(), [&](const Json& r) { return r["id"] == id; });
    ASSERT_NE(record, running.end());
    // With the historian off, the container's environment carries the flag set to 0.
    EXPECT_TRUE(has((*record)["env"], "IS_HISTORIAN_ENABLED=0"));
    EXPECT_EQ(fetch(docker::get_info_container(id)["moniker"]), "sim:2\n");
    docker::stop(id);
}

TEST_F(Utilities, AContainerStartsOnTheGivenPortAndAnImageThatCannotBePulledIsAnError) {
    // A port that was free a moment ago.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    ::close(probe);

    const std::string id = docker::start_container(own("node", "1"), {{"1337/tcp", port}});
    const Json info = docker::get_info_container(id);
    // The host port is exactly the one requested, not one the engine picked.
    EXPECT_EQ(info["moniker"], "localhost:" + std::to_string(port));
    EXPECT_EQ(fetch(info["moniker"]), "node:1\n");
    docker::stop(id);
    // A container started by start_container is also removed on stop.
    EXPECT_EQ(docker::get_info_container(id)["status"], "not found");

    // An image that cannot be pulled makes start_container throw DockerException.
    EXPECT_THROW(docker::start_container(real().image("nothere", "1")),
                 tarvo_core::containers::docker_engine::DockerException);
}

TEST_F(Utilities, AContainerThatDoesNotExistIsReportedNotFound) {
    const Json info = docker::get_info_container("tarvo-no-such-container");
    // A missing container gives a record with only its name and "not found" status, while stop()
    // throws NotFound.
    EXPECT_EQ(info, (Json{{"name", "tarvo-no-such-container"}, {"status", "not found"}}));
    EXPECT_THROW(docker::stop("tarvo-no-such-container"), tarvo_core::containers::docker_engine::NotFound);
}

TEST_F(Utilities, LocalSimulatorImagesAreThoseOfThePlatformsNamespace) {
    const tarvo_fakes::ImageRecordsLock image_records;
    const tarvo_core::containers::docker_engine::Client client(real().socket_path);
    const std::string ref = own("sim", "1");
    // The repository is everything before the last colon, and the tag is fixed to "1".
    const auto [repository, tag] = std::pair{ref.substr(0, ref.rfind(':')), std::string("1")};
    std::vector<Json> events;
    client.pull(repository, tag, {}, [&](const Json& e) { events.push_back(e); });
    const std::string name = "sim-local-" + std::to_string(::getpid());
    // The tag under the tarvo/ namespace is the only thing that makes this image a local simulator
    // image.
    client.tag_image(ref, "tarvo/" + name, "3");
    const auto listed = docker::sim_list_images();
    const auto found =
        std::find_if(listed.begin(), listed.end(), [&](const Json& r) { return r["name"] == name + ":3"; });
    ASSERT_NE(found, listed.end()) << Json(listed).dump();
    EXPECT_FALSE((*found)["last_updated"].get<std::string>().empty());
    // Only the namespace counts: no listed name may contain 127.0.0.1.
    EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), [](const Json& r) {
        return r["name"].get<std::string>().find("127.0.0.1") != std::string::npos;
    }));
}

TEST_F(Utilities, TheHistorianPairStartsStopsAndIsCleanedUp) {
    // Held for the whole test, as the historian containers have fixed names.
    const tarvo_fakes::EngineLock historian_names("historian");
    const tarvo_test::TempDir dir;
    // These variables point the broker and the historian at test images for this test only.
    const tarvo_test::ScopedEnv images{{"TARVO_EMQX_IMAGE", own("node", "1")},
                                       {"TARVO_HISTORIAN_IMAGE", own("sim", "2")}};
    // Cleaning first removes leftovers from an earlier run with the same fixed names.
    historian::clean();

    historian::start_emqx();
    historian::start_emqx();  // a running broker is left as it is
    const Json broker = docker::get_info_container(historian::CONTAINER_EMQX_NAME);
    EXPECT_EQ(broker["status"], "running");
    // The broker's port is published on the host, so fetch() reaches it through localhost.
    EXPECT_EQ(fetch(broker["moniker"]), "node:1\n") << "the MQTT port is published on this machine";
    const Json broker_inside = docker::get_info_container(historian::CONTAINER_EMQX_NAME, true);
    const std::string moniker = broker_inside["moniker"];
    EXPECT_TRUE(moniker.ends_with(":1883")) << moniker;

    const auto output = dir.path() / "out";
    // The historian is given the broker's container-side moniker.
    historian::start_historian(output.string(), moniker);
    EXPECT_TRUE(std::filesystem::is_directory(output));
    const Json sink = docker::get_info_container(historian::CONTAINER_HISTORIAN_NAME);
    EXPECT_EQ(sink["status"], "running");
    // The info record reports the output directory the historian was started with.
    EXPECT_EQ(sink["historian_output"], output.string());
    const tarvo_core::containers::docker_engine::Client client(real().socket_path);
    const Json env = client.inspect_container(historian::CONTAINER_HISTORIAN_NAME)["Config"]["Env"];
    EXPECT_TRUE(has(env, "HISTORIAN_BROKER=" + moniker));

    historian::stop();
    // The pair is stopped but kept, unlike simulators, so a later start_emqx can reuse the broker.
    EXPECT_EQ(docker::get_info_container(historian::CONTAINER_EMQX_NAME)["status"], "exited");
    EXPECT_EQ(docker::get_info_container(historian::CONTAINER_HISTORIAN_NAME)["status"], "exited");
    historian::start_emqx();  // a stopped broker starts again
    EXPECT_EQ(docker::get_info_container(historian::CONTAINER_EMQX_NAME)["status"], "running");

    historian::clean();
    // Only clean() removes both containers.
    EXPECT_EQ(docker::get_info_container(historian::CONTAINER_EMQX_NAME)["status"], "not found");
    EXPECT_EQ(docker::get_info_container(historian::CONTAINER_HISTORIAN_NAME)["status"], "not found");
    historian::stop();  // nothing left to stop is no error
}

}  // namespace
