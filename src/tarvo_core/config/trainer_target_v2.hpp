#pragma once

#include "pytext/ordered_json.hpp"

// The V2 trainer target: training over streams (topics and a consumer group)
// on a Redis server. Each field holds the JSON value it was given; null is none.

namespace tarvo_core::config::trainer_target_v2 {

using Json = pytext::ordered_json;

struct TrainerTargetV2Config {
    Json redis_url;
    Json sim_observation_topic;
    Json agent_action_topic;
    Json sim_input_topic;
    Json perceptor_input_topic;
    Json perceptor_output_topic;
    Json episode_topic;
    Json pause_topic;
    Json resume_topic;
    Json consumer_group;
    Json sim_address;
    Json sim_image;
    Json sim_node_local;
    Json perceptor_node_local;
    Json agent_node_local;
    Json episode_manager_local;
    Json kubernetes_job_id;
    Json enable_auto_scale;
    Json cluster_container_mode;
    Json environment_name;
    Json environment_namespace;
    Json connection_urls;
    Json agent_to_train;
    Json sim_env_init;

    // The fields by name, in order.
    Json to_json() const;
};

}  // namespace tarvo_core::config::trainer_target_v2
