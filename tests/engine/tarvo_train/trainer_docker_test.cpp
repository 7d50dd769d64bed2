// The trainer's docker target: an orchestration naming the reference
// simulator's image is trained against a container it starts and removes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/engine/real_engine.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"
#include "tarvo_core/utils/docker_engine.hpp"
#include "tarvo_train/trainer.hpp"

namespace {

using tarvo_train::trainer::Json;

TEST(TrainerDocker, TrainsAgainstAContainerOfTheImageAndRemovesIt) {
    std::string why_not;
    const tarvo_fakes::RealEngine* engine = tarvo_fakes::real_engine(&why_not);
    if (engine == nullptr) GTEST_SKIP() << why_not;
    if (engine->sim_image.empty()) GTEST_SKIP() << "the engine holds no simulator image (see start-engine)";
    tarvo_test::ScopedEnv env;
    env.set("DOCKER_HOST", engine->docker_host);
    // An image of this test's own: other tests count the containers of theirs.
    const std::string image = engine->registry + "/trainer-docker-test/reference-sim:1";
    engine->publish(engine->sim_image, image);
    const auto containers = [&] {
        std::size_t count = 0;
        for (const Json& listed :
             tarvo_core::utils::docker_engine::Client::from_env().list_containers(Json::object(), true))
            if (listed.value("Image", "") == image) ++count;
        return count;
    };
    const std::size_t before = containers();

    const tarvo_test::TempDir dir;
    const tarvo_test::CapturedStandardStreams streams;
    auto orchestration = tarvo_core::orchestration::Orchestration::from_json(
        {{"name", "boxed"}, {"simulator", {{"image", image}}}, {"env_init", {{"max_steps", 10}}}});
    tarvo_train::trainer::Trainer trainer(Json{{"active_working_directory", dir.path().string()}});
    trainer._train(orchestration, 3);
    EXPECT_EQ(containers(), before + 1);
    trainer._close();

    EXPECT_EQ(orchestration.policy()["cycles"], 3);
    EXPECT_THAT(streams.err(), testing::HasSubstr("Cycle 3/3: episode reward "));
    EXPECT_THAT(streams.err(), testing::HasSubstr(" in 10 steps"));
    EXPECT_EQ(containers(), before);
}

}  // namespace
