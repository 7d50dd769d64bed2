// The `historian` and `benchmark` groups run as users run them on the real
// engine: the broker and sink built from Debian's mosquitto, and the
// reference simulator's image.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "fakes/engine/real_engine.hpp"
#include "process/process.hpp"
#include "support/scoped_env.hpp"
#include "support/tarvo_run.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/containers/docker_engine.hpp"
#include "tarvo_core/containers/docker_historian.hpp"

namespace {

namespace docker = tarvo_core::containers::docker;
namespace docker_historian = tarvo_core::containers::docker_historian;
using docker::Json;
using testing::HasSubstr;
using testing::Not;

class OnTheEngine : public tarvo_fakes::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) return;
        m_sandbox.set_env("DOCKER_HOST", engine().docker_host);
        m_sandbox.set_env("TARVO_EMQX_IMAGE", engine().broker_image);
        m_sandbox.set_env("TARVO_HISTORIAN_IMAGE", engine().historian_image);
    }

    // Wide, so that table rows keep to one line.
    tarvo_test::RunResult tarvo(const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env = {}) const {
        std::map<std::string, std::string> all = {{"COLUMNS", "300"}};
        all.insert(env.begin(), env.end());
        return m_sandbox.run(args, {.env = all, .timeout_seconds = 120});
    }

    // The simulator's image under a repository of the test's own, so that
    // counting its containers counts no other test's.
    std::string own_sim_image(const std::string& repository) const {
        if (engine().sim_image.empty()) return {};
        const std::string image = engine().registry + "/tarvo/" + repository + ":1";
        engine().publish(engine().sim_image, image);
        return image;
    }

    // The running containers of `image`.
    std::vector<std::string> running(const std::string& image) const {
        std::vector<std::string> ids;
        for (const Json& listed :
             tarvo_core::containers::docker_engine::Client::from_env().list_containers(Json::object(), false))
            if (listed.value("Image", "") == image) ids.push_back(listed.value("Id", ""));
        return ids;
    }

private:
    tarvo_test::Sandbox m_sandbox;
};

std::string status_of(const char* name) { return docker::get_info_container(name).value("status", ""); }

// The line of `text` that holds `word`.
std::string line_with(const std::string& text, const std::string& word) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(word) != std::string::npos) return line;
    return {};
}

// Publishes `message` to the broker until the sink has written it (the sink
// may still be subscribing); false when it never arrives.
bool published_and_recorded(const std::string& port, const std::filesystem::path& log, const std::string& message) {
    for (int attempt = 0; attempt < 60; ++attempt) {
        process::run(process::Command{.argv = {"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-t", "tarvo/test", "-m",
                                               message}},
                     {}, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::ifstream in(log);
        const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (recorded.find("tarvo/test " + message + "\n") != std::string::npos) return true;
    }
    return false;
}

// In one test: the two containers have fixed names on the one engine.
TEST_F(OnTheEngine, TheHistorianRecordsWhatIsPublishedAndIsStoppedAndCleanedUp) {
    if (engine().broker_image.empty() || engine().historian_image.empty())
        GTEST_SKIP() << "the engine holds no historian images (mosquitto is not installed; see start-engine)";
    const tarvo_fakes::EngineLock historian_names("historian");
    ASSERT_EQ(tarvo({"historian", "clean"}).status, 0);
    tarvo_test::TempDir output;

    const auto started = tarvo({"historian", "start", "--output-path", output.path().string()});
    ASSERT_EQ(started.status, 0) << started.err;
    std::size_t at = 0;
    for (const char* step : {"Creating EMQX", "Getting info for EMQX", "Starting the Historian Sink",
                             "Created the containers.", "Connection Details"}) {
        const std::size_t found = started.out.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << " in\n" << started.out;
        at = found;
    }
    EXPECT_THAT(started.out, Not(HasSubstr("No output path")));
    EXPECT_THAT(line_with(started.out, "│ Historian "), HasSubstr(output.path().string())) << started.out;
    EXPECT_EQ(status_of(docker_historian::CONTAINER_EMQX_NAME), "running");
    EXPECT_EQ(status_of(docker_historian::CONTAINER_HISTORIAN_NAME), "running");

    // Only the broker's moniker, from this machine; the command's result is no output of its own.
    const auto moniker = tarvo({"historian", "status", "--moniker-emqx", "--return-str"});
    ASSERT_EQ(moniker.status, 0) << moniker.err;
    std::smatch port;
    ASSERT_TRUE(std::regex_match(moniker.out, port, std::regex("localhost:([0-9]+)\n"))) << moniker.out;
    EXPECT_TRUE(published_and_recorded(port[1], output.path() / "messages.log", "hello from tarvo"));

    // From other containers the broker is at its own address; the table follows the moniker line.
    const auto inside = tarvo({"historian", "status", "--moniker-emqx", "--is-docker-host"});
    ASSERT_EQ(inside.status, 0) << inside.err;
    const std::string first_line = inside.out.substr(0, inside.out.find('\n'));
    EXPECT_TRUE(std::regex_match(first_line, std::regex("[0-9a-f.:]+:1883"))) << inside.out;
    EXPECT_THAT(line_with(inside.out, "EMQX"), HasSubstr(first_line));
    const auto table = tarvo({"historian", "status"});
    EXPECT_THAT(line_with(table.out, "EMQX"), HasSubstr("localhost:" + port[1].str())) << table.out;
    EXPECT_THAT(line_with(table.out, "EMQX"), HasSubstr("running")) << table.out;

    // A sink that cannot start: the red line, the failure, and the broker stays.
    const auto failed = tarvo({"historian", "start", "--output-path", (output.path() / "a:b").string()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_THAT(failed.out, HasSubstr("Starting the Historian Sink"));
    EXPECT_THAT(failed.out, HasSubstr("Error (invalid_argument): the historian's output folder cannot contain ':'"));
    EXPECT_THAT(failed.out, Not(HasSubstr("Created the containers.")));
    EXPECT_EQ(status_of(docker_historian::CONTAINER_EMQX_NAME), "running");

    const auto stopped = tarvo({"historian", "stop"});
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_EQ(stopped.out, "");
    EXPECT_NE(status_of(docker_historian::CONTAINER_EMQX_NAME), "running");
    const auto cleaned = tarvo({"historian", "clean"});
    EXPECT_EQ(cleaned.status, 0) << cleaned.err;
    EXPECT_EQ(cleaned.out, "");
    EXPECT_EQ(status_of(docker_historian::CONTAINER_EMQX_NAME), "not found");
    EXPECT_EQ(status_of(docker_historian::CONTAINER_HISTORIAN_NAME), "not found");
}

TEST_F(OnTheEngine, TheProtocolBenchmarkReachesASimulatorItStartsAndLeavesItRunning) {
    if (engine().sim_image.empty()) GTEST_SKIP() << "the engine holds no simulator image (see start-engine)";
    const std::string image = own_sim_image("benchmark-runs");
    const std::vector<std::string> before = running(image);
    // No time: the simulator is started, reached, initialised and reset, and no step is made.
    const auto outcome =
        tarvo({"benchmark", "protocol", "--sim-name", image, "--env-name", "point-mass", "--running-time-s", "0"},
              {{"TARVO_LOG_LEVEL", "debug"}});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.err, HasSubstr("Creating Client for Simulator: " + image + " on localhost:"));
    EXPECT_THAT(outcome.err, testing::EndsWith("Running benchmark\n0\n"));
    const std::vector<std::string> after = running(image);
    ASSERT_EQ(after.size(), before.size() + 1);
    for (const std::string& id : after)
        if (std::find(before.begin(), before.end(), id) == before.end()) docker::stop(id);
}

TEST_F(OnTheEngine, AProtocolBenchmarkThatFailsLogsItEndsNormallyAndLeavesNoContainer) {
    // An image that is not there; then the reference simulator, whose episode ends after
    // 200 steps, so the loop, which never resets, fails a step. The failure ends the run,
    // so its time is only a bound, long enough for 200 steps on a busy machine.
    struct Case {
        std::string image;
        std::string why;
    };
    const Case cases[] = {{engine().image("nothere", "1"), "nothere"},
                          {own_sim_image("benchmark-fails"), "step before reset"}};
    for (const auto& [image, why] : cases) {
        if (image.empty()) continue;
        const std::vector<std::string> before = running(image);
        const auto outcome = tarvo({"benchmark", "protocol", "--sim-name", image, "--running-time-s", "60"},
                                   {{"TARVO_LOG_LEVEL", "info"}});
        EXPECT_EQ(outcome.status, 0) << image;
        EXPECT_EQ(outcome.out, "") << image;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_THAT(outcome.err, HasSubstr(why));
        EXPECT_EQ(running(image), before) << image;
    }
}

}  // namespace
