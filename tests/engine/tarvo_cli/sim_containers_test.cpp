// The container commands of `tarvo sim`, run as users run them, against the
// real engine and the reference simulator's image it holds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "fakes/engine/real_engine.hpp"
#include "support/scoped_env.hpp"
#include "support/tarvo_run.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/containers/docker_engine.hpp"
#include "tarvo_core/networking/sim/sim_server_util.hpp"

namespace {

namespace docker = tarvo_core::containers::docker;
using docker::Json;
using testing::HasSubstr;
using testing::Not;

// A fixture that skips when there is no real engine or no simulator image. Otherwise it gives the
// CLI the image name from own_copy, and sets DOCKER_HOST both for this process and for the
// sandboxed tarvo runs, so the checks here and the containers the CLI starts use one engine.
class SimContainers : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why_not;
        m_engine = tarvo_fakes::real_engine(&why_not);
        if (m_engine == nullptr) GTEST_SKIP() << why_not;
        if (m_engine->sim_image.empty()) GTEST_SKIP() << "the engine holds no simulator image (see start-engine)";
        // image() returns this name to the sim commands, and containers_of_image matches
        // containers against it.
        m_image = m_engine->own_copy(m_engine->sim_image);
        // This covers the engine queries made by this process; the sandbox line below covers the
        // tarvo runs, which get their own environment.
        m_env.set("DOCKER_HOST", m_engine->docker_host);
        m_sandbox.set_env("DOCKER_HOST", m_engine->docker_host);
    }

    const std::string& image() const { return m_image; }
    const tarvo_fakes::RealEngine& engine() const { return *m_engine; }

    // Wide, so that table rows keep to one line.
    void start_inspect_and_stop();

    // Each run gets COLUMNS=300 and 120 seconds, which covers pulling and starting a container
    // inside the command.
    tarvo_test::RunResult tarvo(const std::vector<std::string>& args) const {
        return m_sandbox.run(args, {.env = {{"COLUMNS", "300"}}, .timeout_seconds = 120});
    }

    // The containers of any state that run the simulator image.
    std::size_t containers_of_image() const {
        // The list is asked for with true, so stopped containers count too; one left stopped
        // rather than removed still changes the count.
        std::size_t count = 0;
        for (const Json& listed :
             tarvo_core::containers::docker_engine::Client::from_env().list_containers(Json::object(), true))
            if (listed.value("Image", "") == image()) ++count;
        return count;
    }

private:
    // Members are built in declaration order and destroyed in reverse, so this lock is taken
    // before the sandbox exists and released after it is gone.
    const tarvo_fakes::ImageRecordsLock m_image_records;
    const tarvo_fakes::RealEngine* m_engine = nullptr;
    std::string m_image;
    tarvo_test::ScopedEnv m_env;
    tarvo_test::Sandbox m_sandbox;
};

bool port_free(int port) {
    // If socket creation fails, bind on -1 also fails and the port reads as taken.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return free;
}

// A simulator started, shown, inspected and stopped; the count of the image's
// containers is back where it was.
void SimContainers::start_inspect_and_stop() {
    const auto started = tarvo({"sim", "start", image(), "--show-name", "--no-enable-historian"});
    ASSERT_EQ(started.status, 0) << started.err;
    // With --show-name, start prints only the 64-hex container id and a newline, so the first 64
    // characters are the id.
    ASSERT_TRUE(std::regex_match(started.out, std::regex("[0-9a-f]{64}\n"))) << started.out;
    const std::string id = started.out.substr(0, 64);

    const auto moniker = tarvo({"sim", "status", "--sim-name", id, "--moniker"});
    ASSERT_EQ(moniker.status, 0) << moniker.err;
    ASSERT_TRUE(std::regex_match(moniker.out, std::regex("localhost:[0-9]+\n"))) << moniker.out;
    // Drops the trailing newline, so "localhost:49153\n" becomes "localhost:49153".
    const std::string address = moniker.out.substr(0, moniker.out.size() - 1);
    tarvo_core::networking::sim::sim_server_util::check_serving(address, 60);

    const auto whole = tarvo({"sim", "status", "--sim-name", id});
    EXPECT_EQ(Json::parse(whole.out)["moniker"], address);
    const std::string name = Json::parse(whole.out)["name"];

    const auto table = tarvo({"sim", "status"});
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.err, "");
    std::string row;
    // The loop runs at most once: it takes the rest of the first line holding name, then sets at
    // to npos. If name is absent, row stays empty and both expectations fail with the table
    // printed.
    for (std::size_t at = table.out.find(name); at != std::string::npos && row.empty(); at = std::string::npos)
        row = table.out.substr(at, table.out.find('\n', at) - at);
    EXPECT_THAT(row, HasSubstr(address)) << table.out;
    EXPECT_THAT(row, HasSubstr("False")) << table.out;

    const auto info = tarvo({"sim", "info", "--address", address, "--env-id", "point-mass"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("Is Channel Available?  True"));
    EXPECT_THAT(info.out, HasSubstr("\tSensor(\"[2]\", \"\")"));

    const auto mappings = tarvo({"sim", "mappings", "--address", address});
    EXPECT_EQ(mappings.status, 0) << mappings.err;
    EXPECT_EQ(Json::parse(mappings.out)["sensor_space"]["mappings"][0]["name_mapped"], "position");

    const auto stopped = tarvo({"sim", "stop", "--sim-id", id});
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_EQ(stopped.out, "");
    // "not found" shows the container was removed, not just stopped.
    EXPECT_EQ(docker::get_info_container(id)["status"], "not found");
}

// In one test, so that no other test's container of the image is counted.
TEST_F(SimContainers, StartedSimsAreShownAndStoppedAndQuestionsLeaveNoContainer) {
    const std::size_t before = containers_of_image();
    start_inspect_and_stop();
    EXPECT_EQ(containers_of_image(), before);

    // With --name, info answers on a localhost address and ignores the given --address; the count
    // check after it shows any container it used is gone.
    const auto info = tarvo({"sim", "info", "--name", image(), "--address", "elsewhere:1"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("- Address:  localhost:"));
    EXPECT_THAT(info.out, Not(HasSubstr("elsewhere")));
    EXPECT_THAT(info.out, HasSubstr("\tSensor(\"[0]\", \"\")"));
    EXPECT_EQ(containers_of_image(), before);

    // This skip comes after the checks above have already run, so only the mappings part depends
    // on port 1337.
    if (!port_free(1337)) GTEST_SKIP() << "port 1337 of this machine is taken";
    const auto mappings = tarvo({"sim", "mappings", "--image", image(), "--address", "elsewhere:1"});
    EXPECT_EQ(mappings.status, 0) << mappings.err;
    EXPECT_EQ(mappings.err, "");
    EXPECT_EQ(Json::parse(mappings.out)["action_space"]["mappings"][1]["name_mapped"], "brake");
    EXPECT_EQ(containers_of_image(), before);
}

TEST_F(SimContainers, AnImageThatCannotStartIsARedLineAndNoResult) {
    const auto outcome = tarvo({"sim", "mappings", "--image", engine().image("nothere", "1")});
    // The run still exits 0: the error line goes to stdout and is followed by a JSON null.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Error: Could not start the container '" + engine().image("nothere", "1") + "'\nnull\n");
}

TEST_F(SimContainers, StartingAnUnknownSimIsAnError) {
    // Unlike mappings, start exits 1, writes its error to stderr and prints no localhost address.
    const auto outcome = tarvo({"sim", "start", engine().image("nothere", "1")});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr("Error: "));
    EXPECT_EQ(outcome.out.find("localhost:"), std::string::npos);
}

}  // namespace
