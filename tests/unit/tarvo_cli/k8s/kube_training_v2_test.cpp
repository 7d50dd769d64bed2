/*
 * Tests _build_v2_config, which builds the v2 training target from a configuration map,
 * environment variables and a job id. The helper built clears every variable the builder reads,
 * sets only the ones a case names, and returns the target as JSON. Its ScopedEnv restores the
 * environment when it returns. The cases pin down which source wins. A set variable, even an empty
 * one, beats target.v2, which in turn beats target.kubernetes_job. The exceptions are that an
 * empty SIM_ADDRESS falls through, and the job's image beats v2's sim_image.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "support/scoped_env.hpp"
#include "tarvo_cli/k8s/kube_training.hpp"

namespace {

namespace kube = tarvo_cli::k8s::kube_training;
using kube::Json;

// Every variable here is unset before each case, so values from the machine running the tests
// cannot change a result.
constexpr const char* k_variables[] = {"REDIS_URL",
                                       "TARVO_SIM_OBSERVATIONS_TOPIC",
                                       "TARVO_AGENT_ACTIONS_TOPIC",
                                       "TARVO_SIM_INPUT_TOPIC",
                                       "TARVO_PERCEPTOR_INPUT_TOPIC",
                                       "TARVO_PERCEPTOR_OUTPUT_TOPIC",
                                       "TARVO_EPISODE_TOPIC",
                                       "TARVO_PAUSE_TOPIC",
                                       "TARVO_RESUME_TOPIC",
                                       "TARVO_CONSUMER_GROUP",
                                       "SIM_ADDRESS",
                                       "ENVIRONMENT_NAME",
                                       "NAMESPACE",
                                       "TARVO_AGENT_TO_TRAIN",
                                       "TARVO_ENABLE_AUTO_SCALE",
                                       "TARVO_CLUSTER_CONTAINER_MODE",
                                       "TARVO_SIM_ENV_INIT_JSON"};

// The target built with only `variables` set.
Json built(const Json& cm, const std::map<std::string, std::string>& variables = {}, const std::string& job_id = "") {
    tarvo_test::ScopedEnv env;
    for (const char* name : k_variables) env.unset(name);
    for (const auto& [name, value] : variables) env.set(name, value);
    // The empty default job id leaves kubernetes_job_id null, as the defaults test shows.
    return kube::_build_v2_config(cm, nullptr, job_id).to_json();
}

TEST(V2Target, AnEmptyConfigurationTakesEveryDefault) {
    // Of the node-local and mode flags, only episode_manager_local defaults to true. Every
    // address, name and scaling input defaults to null.
    EXPECT_EQ(built(Json::object()), Json::parse(R"({
        "redis_url": "redis://localhost:6379", "sim_observation_topic": "tarvo.sim.observations",
        "agent_action_topic": "tarvo.skill.actions", "sim_input_topic": "tarvo.sim.input",
        "perceptor_input_topic": "tarvo.perceptor.input", "perceptor_output_topic": "tarvo.perceptor.output",
        "episode_topic": "tarvo.episodes", "pause_topic": "tarvo.pause", "resume_topic": "tarvo.resume",
        "consumer_group": "tarvo-training-group", "sim_address": null, "sim_image": null,
        "sim_node_local": false, "perceptor_node_local": false, "agent_node_local": false,
        "episode_manager_local": true, "kubernetes_job_id": null, "enable_auto_scale": false,
        "cluster_container_mode": false, "environment_name": null, "environment_namespace": null,
        "connection_urls": null, "agent_to_train": null, "sim_env_init": null})"));
}

// "TRUE" and "1" turn a switch on. "false", "0", "yes" and a padded " true " do not, leaving the
// v2 value or false. TARVO_SIM_ENV_INIT_JSON replaces env.init's top-level keys, so {"b": 3} over
// {"a": 1, "b": {"c": 2}} gives {"a": 1, "b": 3}. A blank variable leaves env.init as it is, and a
// non-object env.init gives null.
TEST(V2Target, TakesEachFieldFromTheRightSource) {
    const struct {
        const char* name;
        const char* cm;
        std::map<std::string, std::string> variables;
        const char* field;
        Json expected;
        std::string job_id = "";
    } cases[] = {
        {"an empty variable is a value", "{}", {{"TARVO_SIM_INPUT_TOPIC", ""}}, "sim_input_topic", ""},
        {"an empty SIM_ADDRESS falls through to v2",
         R"({"target": {"v2": {"sim_address": "v2:1"}, "kubernetes_job": {"sim_address": "job:1"}}})",
         {{"SIM_ADDRESS", ""}},
         "sim_address",
         "v2:1"},
        {"then to the job",
         R"({"target": {"kubernetes_job": {"sim_address": "job:1"}}})",
         {{"SIM_ADDRESS", ""}},
         "sim_address",
         "job:1"},
        {"a null v2 value is taken", R"({"target": {"v2": {"redis_url": null}}})", {}, "redis_url", nullptr},
        {"the variable wins over v2",
         R"({"target": {"v2": {"redis_url": null}}})",
         {{"REDIS_URL", "redis://r"}},
         "redis_url",
         "redis://r"},
        {"TRUE turns auto scale on", "{}", {{"TARVO_ENABLE_AUTO_SCALE", "TRUE"}}, "enable_auto_scale", true},
        {"1 turns auto scale on", "{}", {{"TARVO_ENABLE_AUTO_SCALE", "1"}}, "enable_auto_scale", true},
        {"false leaves it to v2",
         R"({"target": {"v2": {"enable_auto_scale": true}}})",
         {{"TARVO_ENABLE_AUTO_SCALE", "false"}},
         "enable_auto_scale",
         true},
        {"yes without v2 is off", "{}", {{"TARVO_ENABLE_AUTO_SCALE", "yes"}}, "enable_auto_scale", false},
        {"0 leaves container mode to v2",
         R"({"target": {"v2": {"cluster_container_mode": true}}})",
         {{"TARVO_CLUSTER_CONTAINER_MODE", "0"}},
         "cluster_container_mode",
         true},
        {"spaces are no switch", "{}", {{"TARVO_CLUSTER_CONTAINER_MODE", " true "}}, "cluster_container_mode", false},
        {"the job's image wins",
         R"({"target": {"v2": {"sim_image": "v2"}, "kubernetes_job": {"image": "job"}}})",
         {},
         "sim_image",
         "job"},
        {"v2's namespace wins over the job's",
         R"({"target": {"v2": {"environment_namespace": "v2"}, "kubernetes_job": {"namespace": "job"}}})",
         {},
         "environment_namespace",
         "v2"},
        {"the orchestration names the agent",
         R"({"orchestration": {"agent_to_train": "reacher"}})",
         {},
         "agent_to_train",
         "reacher"},
        {"a job id", "{}", {}, "kubernetes_job_id", "job-1", "job-1"},
        {"env.init merged one level",
         R"({"env": {"init": {"a": 1, "b": {"c": 2}}}})",
         {{"TARVO_SIM_ENV_INIT_JSON", R"({"b": 3})"}},
         "sim_env_init",
         Json::parse(R"({"a": 1, "b": 3})")},
        {"blank env JSON leaves env.init",
         R"({"env": {"init": {"a": 1}}})",
         {{"TARVO_SIM_ENV_INIT_JSON", "  \n"}},
         "sim_env_init",
         Json::parse(R"({"a": 1})")},
        {"a list env.init is ignored", R"({"env": {"init": [1]}})", {}, "sim_env_init", nullptr},
    };
    // Each case checks only its own field of the built target.
    for (const auto& c : cases)
        EXPECT_EQ(built(Json::parse(c.cm), c.variables, c.job_id)[c.field], c.expected) << c.name;
}

TEST(V2Target, RefusesWhatItCannotRead) {
    // A variable that parses to something other than an object is refused with invalid_argument,
    // and one that does not parse throws too. The same goes for maps whose shape cannot be read: a
    // null target, a non-object v2, a string env, or an array as the whole map.
    EXPECT_THAT(
        [] {
            built(Json::object(), {{"TARVO_SIM_ENV_INIT_JSON", "[1]"}});
        },
        testing::ThrowsMessage<std::invalid_argument>("TARVO_SIM_ENV_INIT_JSON must be a JSON object"));
    EXPECT_ANY_THROW(built(Json::object(), {{"TARVO_SIM_ENV_INIT_JSON", "{oops"}}));
    for (const char* cm : {R"({"target": null})", R"({"target": {"v2": [1]}})", R"({"env": "x"})", "[]"})
        EXPECT_ANY_THROW(built(Json::parse(cm))) << cm;
}

}  // namespace
