/*
 * Runs the training of a cluster job after requiring both the job id and the k8s id.
 */
#include "exits/exits.hpp"
#include "tarvo_cli/cli/job/internal.hpp"
#include "tarvo_cli/k8s/kube_training.hpp"

namespace tarvo_cli::cli::job_commands {

void start(const StartArgs& args) {
    // Both ids are optional at parse time, so their presence is checked here.
    if (!args.job_id || !args.k8s_id) throw exits::Failure{"Error: --job-id and --k8s-id are required"};
    k8s::kube_training::train(*args.job_id, *args.k8s_id, args.json_path, args.resume);
}

}  // namespace tarvo_cli::cli::job_commands
