/*
 * Exercises Trainer against a reference simulator, which is either served by a test fake at an
 * address or started by the trainer from a project folder. Each test builds an Orchestration that
 * names the simulator and its env_init, runs _train for some cycles and then _close. It then
 * checks the policy stored on the orchestration, the checkpoint file and the progress lines on
 * standard error. Other tests cover the errors raised for bad settings, a refused env_init and a
 * simulator that exits early.
 */
#include "tarvo_train/trainer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "fakes/served_sims.hpp"
#include "files/files.hpp"
#include "support/sim_connection.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"
#include "tarvo_core/networking/network_util.hpp"
#include "tarvo_core/networking/sim/client.hpp"

namespace {

using tarvo_core::orchestration::Orchestration;
using tarvo_train::trainer::Json;
using tarvo_train::trainer::Trainer;
using tarvo_train::trainer::TrainingError;
using testing::HasSubstr;

Orchestration orchestration_of(const Json& simulator, const Json& env_init = Json::object()) {
    return Orchestration::from_json({{"name", "reach"}, {"simulator", simulator}, {"env_init", env_init}});
}

// Each search resumes one past the previous hit, so overlapping matches count too: "aaaa" holds
// "aa" three times.
int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(Trainer, LearnsAPolicyCycleByCycleWithACheckpointEach) {
    // The fake ends episodes after 30 steps, which the "in 30 steps" count below relies on.
    tarvo_test::ServedReferenceSim served(Json{{"max_steps", 30}});
    const tarvo_test::TempDir dir;
    const tarvo_test::CapturedStandardStreams streams;
    Orchestration orchestration = orchestration_of({{"address", served.address()}}, {{"target", 2.0}});
    Trainer trainer({{"active_working_directory", dir.path().string()}, {"seed", 7}});
    trainer._train(orchestration, 5);
    trainer._close();

    const Json& policy = orchestration.policy();
    EXPECT_EQ(policy["kind"], "linear");
    EXPECT_EQ(policy["inputs"], 3);   // position, velocity, target
    EXPECT_EQ(policy["outputs"], 2);  // force, brake
    EXPECT_EQ(policy["cycles"], 5);
    EXPECT_EQ(policy["weights"].size(), 2u);
    EXPECT_EQ(served.sim().settings()["target"], 2.0);  // the orchestration's env_init reached the simulator
    // The checkpoint holds the orchestration's full JSON as it stands after the last cycle.
    EXPECT_EQ(Json::parse(files::read_file(dir.path() / "checkpoint.json")), orchestration.to_json());
    // Each cycle logs exactly one progress line, numbered against the total of 5.
    for (int cycle = 1; cycle <= 5; ++cycle)
        EXPECT_EQ(count_of(streams.err(), "Cycle " + std::to_string(cycle) + "/5: episode reward "), 1)
            << streams.err();
    EXPECT_EQ(count_of(streams.err(), "in 30 steps"), 5);

    // The learned policy is where another training starts.
    Trainer again({{"active_working_directory", dir.path().string()}, {"seed", 8}});
    const Json before = policy;
    // Zero cycles leaves the stored policy untouched, even under another seed, because training
    // starts from it rather than afresh.
    again._train(orchestration, 0);
    EXPECT_EQ(orchestration.policy(), before);
}

TEST(Trainer, StartsAProjectForTheTrainingAndStopsItOnClose) {
    const tarvo_test::TempDir dir;
    const tarvo_test::CapturedStandardStreams streams;
    // A project instead of an address makes the trainer start the simulator itself, on a local
    // port it reports in its log.
    Orchestration orchestration = orchestration_of({{"project", TARVO_REFERENCE_SIM_PROJECT}}, {{"max_steps", 10}});
    Trainer trainer(Json{{"active_working_directory", dir.path().string()}});
    trainer._train(orchestration, 2);
    std::smatch found;
    const std::string log = streams.err();
    ASSERT_TRUE(std::regex_search(log, found, std::regex("on (127\\.0\\.0\\.1:[0-9]+)"))) << log;
    const std::string address = found[1];
    EXPECT_TRUE(tarvo_core::networking::network_util::is_port_opened(address));
    // The connection stays open across _close, so dropped() shows that closing stopped the
    // simulator the trainer started.
    const tarvo_test::SimConnection connection(address);
    ASSERT_TRUE(connection.made());
    trainer._close();
    EXPECT_TRUE(connection.dropped());
    // A second _close must neither fail nor act again.
    trainer._close();  // once only
    EXPECT_EQ(orchestration.policy()["cycles"], 2);
}

TEST(Trainer, ASimulatorThatEndsBeforeServingFailsTheTrainingWithItsOutput) {
    // A project whose serving command prints one line and exits with status 3 before it ever
    // serves.
    const tarvo_test::SimProjectDir broken =
        tarvo_test::SimProjectDir::serving({"/bin/sh", "-c", "echo cannot load the model; exit 3"});
    const tarvo_test::CapturedStandardStreams streams;
    Orchestration orchestration = orchestration_of({{"project", broken.path().string()}});
    // A null configuration still gets as far as starting the simulator.
    Trainer trainer(nullptr);
    try {
        trainer._train(orchestration, 1);
        ADD_FAILURE() << "trained";
    } catch (const TrainingError& error) {
        // The error carries the simulator's exit status and its own output, so the cause is
        // visible without the logs.
        EXPECT_THAT(error.what(), HasSubstr("The simulator did not start: "));
        EXPECT_THAT(error.what(), HasSubstr("exit status 3"));
        EXPECT_THAT(error.what(), HasSubstr("cannot load the model"));
    }
    // A failed start leaves no policy on the orchestration.
    EXPECT_TRUE(orchestration.policy().is_null());
}

TEST(Trainer, TheSimulatorsRefusalEndsTheTraining) {
    tarvo_test::ServedReferenceSim served;
    const tarvo_test::TempDir dir;
    // A string max_steps passes the trainer's own checks but is refused by the simulator, whose
    // SimError reaches the caller.
    Orchestration orchestration = orchestration_of({{"address", served.address()}}, {{"max_steps", "many"}});
    Trainer trainer(Json{{"active_working_directory", dir.path().string()}});
    EXPECT_THAT([&] { trainer._train(orchestration, 3); },
                testing::ThrowsMessage<tarvo_core::networking::sim::client::SimError>(
                    HasSubstr("env_init's max_steps must be a number")));
    // The refusal comes before any cycle ends, so no checkpoint is written.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "checkpoint.json"));
}

TEST(Trainer, RefusesSettingsItCannotUseBeforeReachingTheSimulator) {
    // Each configuration breaks one rule, and the message must name the setting involved.
    const struct {
        Json config;
        const char* message;
    } cases[] = {
        {Json::array({1}), "The trainer configuration must be a JSON object"},
        {{{"seed", "x"}}, "\"seed\" must be a whole number"},
        {{{"noise", 0}}, "\"noise\" must be a number above 0"},
        {{{"max_episode_steps", 0}}, "\"max_episode_steps\" must be a whole number of at least 1"},
        {{{"active_working_directory", ""}}, "\"active_working_directory\" must be a folder's path"},
    };
    for (const auto& c : cases) {
        // Nothing listens there: a setting that passed would fail on the simulator instead.
        Orchestration orchestration = orchestration_of({{"address", "127.0.0.1:1"}});
        Trainer trainer(c.config);
        EXPECT_THAT([&] { trainer._train(orchestration, 1); },
                    testing::ThrowsMessage<TrainingError>(HasSubstr(c.message)))
            << c.config;
    }
}

}  // namespace
