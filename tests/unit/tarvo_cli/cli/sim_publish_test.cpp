// The checks of `sim publish` made before anything is packaged, and the type a build is sent as.

#include <gtest/gtest.h>

#include <string>

#include "exits/exits.hpp"
#include "fakes/fake_platform.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"

namespace {

namespace sim = tarvo_cli::cli::sim_commands;
using Json = pytext::ordered_json;

// "sim" alone maps to "zip"; otherwise every "sim-" is removed wherever it appears. So
// "sim-python-sim-x" loses both to give "python-x" and "ssim--" gives "s-", while "sims" and the
// empty text stay as they are.
TEST(SimType, SimIsZipAndEverySimDashGoes) {
    const std::pair<const char*, const char*> cases[] = {
        {"sim", "zip"}, {"sim-docker", "docker"}, {"sim-python-sim-x", "python-x"}, {"docker", "docker"},
        {"", ""},       {"sims", "sims"},         {"agent-sim-", "agent-"},         {"ssim--", "s-"},
    };
    for (const auto& [plugin_type, sent] : cases) EXPECT_EQ(sim::_sim_type(plugin_type), sent) << plugin_type;
}

// Text that parses but is not an object fails with "must be a JSON object", and text that does not
// parse fails with "not valid JSON (". Both are usage errors charged to --env-init.
TEST(PublishChecks, EnvInitMustBeAJsonObject) {
    EXPECT_EQ(sim::_env_init_object("{}"), Json::object());
    EXPECT_EQ(sim::_env_init_object(R"({"target": [1, 2]})"), Json::parse(R"({"target": [1, 2]})"));
    struct Case {
        const char* text;
        const char* message_start;
    };
    for (const Case& c : {Case{"[]", "must be a JSON object"}, Case{"3", "must be a JSON object"},
                          Case{"null", "must be a JSON object"}, Case{"{", "not valid JSON ("},
                          Case{"", "not valid JSON ("}, Case{"{'a': 1}", "not valid JSON ("}}) {
        try {
            (void)sim::_env_init_object(c.text);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const exits::UsageError& error) {
            EXPECT_EQ(error.param, "--env-init") << c.text;
            // rfind with position 0 can only match at the start, so this checks that the message
            // begins with the expected words.
            EXPECT_EQ(error.message.rfind(c.message_start, 0), 0u) << error.message;
        }
    }
}

// Usage errors come before the organization is chosen and before anything is packaged:
// the platform is never asked.
TEST(PublishChecks, MisusedOptionsEndBeforeAnyRequest) {
    // The platform's journal records each request; its staying empty proves every misuse ends
    // before the platform is asked.
    tarvo_fakes::FakePlatform platform(Json::parse(R"({"tokens": ["test-token"]})"));
    const tarvo_fakes::SignedInHome home(platform.start());
    struct Case {
        sim::PublishArgs args;
        const char* param;
        const char* message;
    };
    // The second case sets --project without --dataset yet fails on --env-init, so the env-init
    // check runs before the project check.
    const Case cases[] = {
        {{.project = "p-1"}, "--project", "--project only applies with --dataset"},
        {{.project = "p-1", .env_init = "[]"}, "--env-init", "must be a JSON object"},
        {{.dataset = "pump", .env_init = "3"}, "--env-init", "must be a JSON object"},
    };
    for (const Case& c : cases) {
        try {
            sim::publish(c.args);
            ADD_FAILURE() << c.message;
        } catch (const exits::UsageError& error) {
            EXPECT_EQ(error.param, c.param);
            EXPECT_EQ(error.message, c.message);
        }
    }
    EXPECT_TRUE(platform.journal().empty());
}

}  // namespace
