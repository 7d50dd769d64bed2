// The trainer's docker target: an orchestration naming the reference
// simulator's image is trained against a container it starts and removes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/engine/real_engine.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"
#include "tarvo_core/containers/docker_engine.hpp"
#include "tarvo_train/trainer.hpp"

namespace {

using tarvo_train::trainer::Json;

// Points DOCKER_HOST at the real test engine for each test, or skips when there is none.
class TrainerDocker : public testing::Test {
protected:
    void SetUp() override {
        std::string why_not;
        // When no engine is found, why_not receives the reason, which the skip message then
        // reports.
        engine = tarvo_fakes::real_engine(&why_not);
        if (engine == nullptr) GTEST_SKIP() << why_not;
        // The environment entry is scoped to the test, so the trainer and Client::from_env() reach
        // the test engine.
        env.set("DOCKER_HOST", engine->docker_host);
    }

    // `source` published under a name of this test's own: other tests count the containers of theirs.
    std::string publish(const std::string& source, const std::string& name) const {
        // The image lives under this file's own namespace and the given name in the test registry.
        const std::string image = engine->registry + "/trainer-docker-test/" + name;
        engine->publish(source, image);
        return image;
    }

    // The containers of `image`, stopped ones included.
    static std::size_t containers(const std::string& image) {
        std::size_t count = 0;
        // Passing true also lists stopped containers. A container is counted only when its Image
        // equals the reference exactly.
        for (const Json& listed :
             tarvo_core::containers::docker_engine::Client::from_env().list_containers(Json::object(), true))
            if (listed.value("Image", "") == image) ++count;
        return count;
    }

    const tarvo_fakes::RealEngine* engine = nullptr;
    tarvo_test::ScopedEnv env;
};

TEST_F(TrainerDocker, TrainsAgainstAContainerOfTheImageAndRemovesIt) {
    if (engine->sim_image.empty()) GTEST_SKIP() << "the engine holds no simulator image (see start-engine)";
    const std::string image = publish(engine->sim_image, "reference-sim:1");
    // A baseline is taken because containers of this image can already exist before the test.
    const std::size_t before = containers(image);

    const tarvo_test::TempDir dir;
    const tarvo_test::CapturedStandardStreams streams;
    auto orchestration = tarvo_core::orchestration::Orchestration::from_json(
        {{"name", "boxed"}, {"simulator", {{"image", image}}}, {"env_init", {{"max_steps", 10}}}});
    tarvo_train::trainer::Trainer trainer(Json{{"active_working_directory", dir.path().string()}});
    trainer._train(orchestration, 3);
    // The container stays after training and is removed only by _close(), as the last check shows.
    EXPECT_EQ(containers(image), before + 1);
    trainer._close();

    EXPECT_EQ(orchestration.policy()["cycles"], 3);
    EXPECT_THAT(streams.err(), testing::HasSubstr("Cycle 3/3: episode reward "));
    // Episodes stop at the 10 steps set by max_steps.
    EXPECT_THAT(streams.err(), testing::HasSubstr(" in 10 steps"));
    EXPECT_EQ(containers(image), before);
}

TEST_F(TrainerDocker, CtrlCBeforeTheContainerServesLeavesNoContainer) {
    if (engine->broker_image.empty()) GTEST_SKIP() << "the engine holds no broker image (see start-engine)";
    // An image that runs but never answers as a simulator.
    const std::string image = publish(engine->broker_image, "silent:1");
    const std::size_t before = containers(image);

    std::atomic<bool> done = false;
    // The watcher waits until a container of the image appears, then interrupts training. done
    // lets it stop waiting if training ends first.
    std::thread ctrl_c([&] {
        while (!done && containers(image) == before) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) exits::request_interrupt();
    });
    const tarvo_test::TempDir dir;
    const tarvo_test::CapturedStandardStreams streams;
    auto orchestration =
        tarvo_core::orchestration::Orchestration::from_json({{"name", "silent"}, {"simulator", {{"image", image}}}});
    tarvo_train::trainer::Trainer trainer(
        Json{{"active_working_directory", dir.path().string()}, {"start_timeout", 60}});
    EXPECT_THROW(trainer._train(orchestration, 1), exits::Interrupted);
    done = true;
    ctrl_c.join();
    // Clearing the interrupt keeps it from reaching the tests that run after this one.
    exits::clear_interrupt();
    EXPECT_EQ(containers(image), before);
}

}  // namespace
