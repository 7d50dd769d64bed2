/*
 * Tests validator::check_protocol, which runs named checks in a fixed order against a served sim
 * and returns an Outcome with is_success and an issues object keyed by check name, each entry
 * holding an "issues" list and for some a "result". The optional third argument sets rollout
 * steps, a callback is told each check as it starts, a second callback gives a reason once the sim
 * has stopped, and Deadlines bounds each call. A blocking failure marks the later checks "Not
 * called" with the cause.
 */
#include "tarvo_core/networking/sim/validator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/served_sims.hpp"

namespace {

namespace validator = tarvo_core::networking::sim::validator;
using Json = pytext::ordered_json;
using testing::HasSubstr;
using testing::StartsWith;

// Keys in stored order; ordered_json keeps insertion order, so comparing these names checks the
// order in which the checks ran.
std::vector<std::string> names(const Json& issues) {
    std::vector<std::string> out;
    for (const auto& [name, check] : issues.items()) out.push_back(name);
    return out;
}

// The first message of a check's issues list, or an empty string when it has none; at() throws if
// the check itself is absent.
std::string first_issue(const Json& issues, const std::string& check) {
    const Json& found = issues.at(check).at("issues");
    return found.empty() ? std::string() : found.front().get<std::string>();
}

TEST(CheckProtocol, AValidSimPassesEveryCheckAndTheRolloutCountsItsEpisodes) {
    tarvo_test::ServedReferenceSim served(Json{{"max_steps", 7}});
    std::vector<std::string> told;
    const validator::Outcome outcome = validator::check_protocol(
        served.address(), Json{{"target", 2.0}}, 20, [&](std::string_view doing) { told.emplace_back(doing); });
    EXPECT_TRUE(outcome.is_success) << outcome.issues.dump(2);
    EXPECT_EQ(names(outcome.issues),
              (std::vector<std::string>{"init", "sensor_space", "action_space", "space_mappings", "make",
                                        "action_space_sample", "reset", "step", "rollout", "close"}));
    // Every check, rollout included, found no issue.
    for (const auto& [name, check] : outcome.issues.items()) EXPECT_EQ(check["issues"], Json::array()) << name;
    const Json& stats = outcome.issues["rollout"]["result"];
    EXPECT_EQ(stats["steps"], 20);
    EXPECT_EQ(stats["steps_requested"], 20);
    // Episodes of 7 steps at most (truncated), or fewer when the mass reaches its end.
    EXPECT_GE(stats["episodes"].get<int>(), 3);
    const std::size_t ended = stats["episode_lengths"].size();
    // An episode still running when the rollout stops has no length yet, so the lengths are as
    // many as the episodes or one fewer.
    EXPECT_TRUE(ended == stats["episodes"] || ended + 1 == stats["episodes"]) << stats.dump();
    EXPECT_GT(stats["duration_s"].get<double>(), 0);
    // The mapping for the sensor space holds three entries for the reference sim.
    EXPECT_EQ(outcome.issues["space_mappings"]["result"]["sensor_space"].size(), 3u);
    // env_init's "target" must arrive in the sim's settings.
    EXPECT_EQ(served.sim().settings()["target"], 2.0);  // env_init reached init()
    EXPECT_EQ(told.front(), "init");
}

TEST(CheckProtocol, WithoutStepsThereIsNoRollout) {
    tarvo_test::ServedReferenceSim served;
    const validator::Outcome outcome = validator::check_protocol(served.address(), Json::object(), std::nullopt);
    EXPECT_TRUE(outcome.is_success);
    EXPECT_FALSE(outcome.issues.contains("rollout"));
}

TEST(CheckProtocol, AnObservationOutsideTheSensorSpaceFailsResetAndLaterChecksAreNotCalled) {
    tarvo_test::ServedReferenceSim served;
    // A start of 100.0 puts the first observation outside the sensor space.
    const validator::Outcome outcome = validator::check_protocol(served.address(), Json{{"start", 100.0}}, 5);
    EXPECT_FALSE(outcome.is_success);
    EXPECT_THAT(first_issue(outcome.issues, "reset"),
                StartsWith("The observation of reset() is not in the sensor space: [100.0"));
    // A blocking failure is what keeps step and rollout from running.
    EXPECT_EQ(outcome.issues["reset"]["is_blocking"], true);
    for (const char* later : {"step", "rollout"})
        EXPECT_EQ(outcome.issues[later]["issues"], Json::array({"Not called, `reset` failed"})) << later;
    // The simulator is still closed.
    EXPECT_EQ(outcome.issues["close"]["issues"], Json::array());
}

TEST(CheckProtocol, AStepOverItsDeadlineFailsTheStepCheck) {
    // The step is held until the checks have gone on past it.
    tarvo_test::ServedHeldSim served;
    // While held, the sim does not answer step.
    served.gate().hold();
    validator::Deadlines deadlines;
    // A 100 ms step deadline appears in the message as 0.1 s.
    deadlines.step = std::chrono::milliseconds(100);
    const auto past_the_step = [&](std::string_view doing) {
        // Released once the close check starts, after the step deadline has passed.
        if (doing == "close") served.gate().release();
    };
    const validator::Outcome outcome =
        validator::check_protocol(served.address(), Json::object(), std::nullopt, past_the_step, {}, deadlines);
    EXPECT_FALSE(outcome.is_success);
    EXPECT_THAT(first_issue(outcome.issues, "step"), HasSubstr("did not answer step within 0.1 s"));
    // The failure is confined to step; reset before it passed.
    EXPECT_EQ(outcome.issues["reset"]["issues"], Json::array());
}

TEST(CheckProtocol, AnInitTheSimRefusesStopsEverythingButTheRecord) {
    tarvo_test::ServedReferenceSim served;
    // A text where the sim expects a number for start makes init fail.
    const validator::Outcome outcome = validator::check_protocol(served.address(), Json{{"start", "far"}}, 3);
    EXPECT_FALSE(outcome.is_success);
    EXPECT_THAT(first_issue(outcome.issues, "init"), HasSubstr("env_init's start must be a number"));
    for (const auto& [name, check] : outcome.issues.items()) {
        if (name == "init") continue;
        // After a failed init even close is not called.
        EXPECT_EQ(check["issues"], Json::array({"Not called, `init` failed"})) << name;
    }
}

TEST(CheckProtocol, ASimThatIsGoneMakesTheLaterChecksConsequences) {
    // Held on the heap so the callback can destroy the sim in the middle of the run.
    auto served = std::make_unique<tarvo_test::ServedReferenceSim>();
    const std::string address = served->address();
    bool stopped = false;
    const validator::Outcome outcome = validator::check_protocol(
        address, Json::object(), 10,
        [&](std::string_view doing) {
            if (doing == "step") {
                served.reset();  // the simulator goes away before its step
                stopped = true;
            }
        },
        [&]() -> std::optional<std::string> {
            if (stopped) return "it was stopped";
            return std::nullopt;
        });
    EXPECT_FALSE(outcome.is_success);
    const Json& step = outcome.issues["step"]["issues"];
    // The step check gets two issues, the last carrying the reason from the stop callback.
    ASSERT_EQ(step.size(), 2u) << step.dump();
    EXPECT_EQ(step[1], "The sim stopped answering: it was stopped");
    for (const char* later : {"rollout", "close"})
        EXPECT_EQ(outcome.issues[later]["issues"], Json::array({"Not called, it was stopped"})) << later;
}

}  // namespace
