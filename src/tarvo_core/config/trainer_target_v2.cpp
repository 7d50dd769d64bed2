#include "tarvo_core/config/trainer_target_v2.hpp"

namespace tarvo_core::config::trainer_target_v2 {

Json TrainerTargetV2Config::to_json() const {
    return Json{{"redis_url", redis_url},
                {"sim_observation_topic", sim_observation_topic},
                {"agent_action_topic", agent_action_topic},
                {"sim_input_topic", sim_input_topic},
                {"perceptor_input_topic", perceptor_input_topic},
                {"perceptor_output_topic", perceptor_output_topic},
                {"episode_topic", episode_topic},
                {"pause_topic", pause_topic},
                {"resume_topic", resume_topic},
                {"consumer_group", consumer_group},
                {"sim_address", sim_address},
                {"sim_image", sim_image},
                {"sim_node_local", sim_node_local},
                {"perceptor_node_local", perceptor_node_local},
                {"agent_node_local", agent_node_local},
                {"episode_manager_local", episode_manager_local},
                {"kubernetes_job_id", kubernetes_job_id},
                {"enable_auto_scale", enable_auto_scale},
                {"cluster_container_mode", cluster_container_mode},
                {"environment_name", environment_name},
                {"environment_namespace", environment_namespace},
                {"connection_urls", connection_urls},
                {"agent_to_train", agent_to_train},
                {"sim_env_init", sim_env_init}};
}

}  // namespace tarvo_core::config::trainer_target_v2
