#pragma once

// The training entry of a cluster training job (`tarvo job start`): reads the
// job's training configuration, reports the job's progress to the job
// controller, trains the orchestration and exports it as agent.json into the
// trainer's working folder. Also builds the V2 trainer target from the
// configuration and the environment.

#include <optional>
#include <string>

#include "pytext/ordered_json.hpp"
#include "tarvo_core/config/trainer_target_v2.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "tarvo_core/orchestration/orchestration.hpp"

namespace tarvo_cli::k8s::kube_training {

using Json = pytext::ordered_json;
using tarvo_core::config::trainer_target_v2::TrainerTargetV2Config;
using tarvo_core::orchestration::Orchestration;

// The entry's logger, "tarvo_cli.k8s.kube_training".
tarvo_core::logging::logger::Logger logger();

// Trains the job's orchestration from the training configuration at
// `json_path`. The controller is TARVO_CONTROLLER_URL with the job token of
// TARVO_JOB_TOKEN or its mounted file. Once the orchestration is being set
// up, a failure is reported (FAILED, the job marked unhealthy) before it is
// raised again.
void train(const std::string& job_id, const std::string& k8s_id, const std::string& json_path = ".",
           bool is_resume = false);

// The orchestration to train: from the configuration's "orchestration", or
// when resuming from agent-input.json in the current folder.
Orchestration orchestration_init(const Json& config, bool is_resume = false);

// The V2 trainer target from the configuration and the environment.
TrainerTargetV2Config _build_v2_config(const Json& cm, const Orchestration* orchestration,
                                       const std::string& job_id = "");

// env.init of the configuration with TARVO_SIM_ENV_INIT_JSON laid over it; absent when empty.
std::optional<Json> _sim_env_init_from_cm_and_env(const Json& cm);

}  // namespace tarvo_cli::k8s::kube_training
