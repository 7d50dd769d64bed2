/*
 * Trains an orchestration either as a platform job or by submitting it as a job, depending on
 * --platform.
 */
#include "exits/exits.hpp"
#include "tarvo_cli/cli/compute/commands.hpp"
#include "tarvo_cli/cli/job/commands.hpp"
#include "tarvo_cli/cli/orchestration/commands.hpp"
#include "tarvo_cli/flows/orchestration.hpp"

namespace tarvo_cli::cli::orchestration_commands {

void train(const TrainArgs& args) {
    if (args.platform) {
        flows::orchestration::train_on_platform(args.cfg, compute_commands::is_port_in_use);
        return;
    }
    // --cfg belongs only to the platform path, so it is refused here before anything is submitted.
    if (args.cfg) throw exits::Failure{"Error: --cfg can only be used together with --platform"};
    job_commands::submit(args.orchestration, args.orchestration_json);
}

}  // namespace tarvo_cli::cli::orchestration_commands
