/*
 * Checks docker_command::run against a fake docker executable that install puts on the path.
 * Arguments must reach the tool exactly as given, with no shell, extra environment must apply to
 * one call only, and the status, standard output and standard error must come back in the result.
 * The fake answers each call with the first matching rule registered through on and records the
 * call's arguments, its environment and whether a rule answered it.
 */
#include "tarvo_core/containers/docker_command.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/docker/fake_docker.hpp"
#include "support/scoped_env.hpp"

namespace {

namespace docker_command = tarvo_core::containers::docker_command;

TEST(DockerCommand, PassesArgumentsAsTheyAreAndReturnsStatusAndOutputs) {
    tarvo_fakes::FakeDocker docker;
    // After the argument pattern come the status, the standard output and the standard error the
    // fake answers with.
    docker.on("compose -f /x y.yml up -d", 3, "started\n", "no such service\n");
    docker.install();
    const auto result = docker_command::run({"compose", "-f", "/x y.yml", "up", "-d"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "started\n");
    EXPECT_EQ(result.err, "no such service\n");
    const auto calls = docker.calls();
    ASSERT_EQ(calls.size(), 1u);
    // One argument with a blank stays one argument: no shell ever splits it.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"compose", "-f", "/x y.yml", "up", "-d"}));
}

TEST(DockerCommand, ShellTextInArgumentsIsNeverInterpreted) {
    tarvo_fakes::FakeDocker docker;
    // "*" matches any arguments, and the call answers with status 0.
    docker.on("*", 0);
    docker.install();
    docker_command::run({"info", "$(touch /tmp/tarvo-pwned)", ";", "rm -rf ~", "`id`"});
    ASSERT_EQ(docker.calls().size(), 1u);
    // Substitutions, separators and backticks arrive as literal arguments.
    EXPECT_EQ(docker.calls()[0].args,
              (std::vector<std::string>{"info", "$(touch /tmp/tarvo-pwned)", ";", "rm -rf ~", "`id`"}));
}

TEST(DockerCommand, SecretsGoInTheEnvironmentOfThatCallOnly) {
    tarvo_fakes::FakeDocker docker;
    docker.on("*", 0);
    docker.install();
    // Sets TARVO_CLUSTER_ID in the test's own environment, so the calls show that a value passed
    // to run overrides it and that the inherited value returns afterwards.
    const tarvo_test::ScopedEnv env{{"TARVO_CLUSTER_ID", "inherited"}};
    docker_command::run({"compose", "up"},
                        {.env = {{"TARVO_CLUSTER_CREDENTIAL", "s3cret"}, {"TARVO_CLUSTER_ID", "c1"}}});
    docker_command::run({"compose", "down"});
    const auto calls = docker.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].env.at("TARVO_CLUSTER_CREDENTIAL"), "s3cret");
    EXPECT_EQ(calls[0].env.at("TARVO_CLUSTER_ID"), "c1");
    EXPECT_EQ(calls[0].env.count("PATH"), 1u) << "the rest of the environment is inherited";
    for (const auto& call : calls) {
        // The credential must reach the tool only through its environment, never through an
        // argument.
        for (const auto& arg : call.args) EXPECT_EQ(arg.find("s3cret"), std::string::npos);
    }
    EXPECT_EQ(calls[1].env.count("TARVO_CLUSTER_CREDENTIAL"), 0u);
    EXPECT_EQ(calls[1].env.at("TARVO_CLUSTER_ID"), "inherited");
}

TEST(DockerCommand, DiscardedOutputIsNotCaptured) {
    tarvo_fakes::FakeDocker docker;
    docker.on("info", 0, "Server: engine\n", "warning\n");
    docker.install();
    // With discarded output, nothing is captured even though the fake writes to both streams.
    const auto result = docker_command::run({"info"}, {.output = process::Output::discard});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST(DockerCommand, ATryThatFailsThenSucceedsFollowsTheRulesInOrder) {
    tarvo_fakes::FakeDocker docker;
    // The "*" stands for the compose file's arguments. The trailing 2 lets this rule answer twice
    // before the next rule takes over, so three runs give the statuses 1, 1, 0.
    docker.on("compose * exec -T redis redis-cli FLUSHALL", 1, "", "service not running\n", 2);
    docker.on("compose * exec -T redis redis-cli FLUSHALL", 0, "OK\n");
    docker.install();
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i)
        statuses.push_back(
            docker_command::run({"compose", "-f", "c.yml", "exec", "-T", "redis", "redis-cli", "FLUSHALL"}).status);
    EXPECT_EQ(statuses, (std::vector<int>{1, 1, 0}));
}

TEST(DockerCommand, AnUnexpectedCallIsRecordedAsUnanswered) {
    tarvo_fakes::FakeDocker docker;
    docker.install();
    const auto result = docker_command::run({"version"});
    // With no rule registered, the call gets status 125 and is marked unanswered.
    EXPECT_EQ(result.status, 125);
    ASSERT_EQ(docker.calls().size(), 1u);
    EXPECT_FALSE(docker.calls()[0].answered);
}

TEST(DockerCommand, AToolThatIsNotOnThePathIsASpawnError) {
    const tarvo_test::TempDir empty;
    // PATH holds only an empty folder, so docker cannot be found, and run throws instead of
    // returning a status.
    const tarvo_test::ScopedEnv env{{"PATH", empty.path().string()}};
    EXPECT_THROW(docker_command::run({"info"}), process::SpawnError);
}

TEST(DockerCommand, AnInterruptStopsTheToolAndIsRaised) {
    tarvo_fakes::FakeDocker docker;
    docker.on("*", 0);
    docker.install();
    // The interrupt is pending before run starts, and run still raises Interrupted.
    exits::request_interrupt();
    EXPECT_THROW(docker_command::run({"compose", "up"}), exits::Interrupted);
    // Clears the flag so later tests start with no pending interrupt.
    exits::clear_interrupt();
}

}  // namespace
