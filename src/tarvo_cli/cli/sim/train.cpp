/*
 * Trains a sim from a dataset. _train resolves the dataset, settles the GPU choice (asking when
 * the flag was not given), submits a sim_train job and renders its result. _train_sim takes the
 * sim name from the option or from a prompt that defaults to the dataset's name. When the platform
 * refuses the submission, the reason is shown; after the user confirms, the job is sent again with
 * allow_duplicate set, and declining exits with code 0.
 */
#include "exits/exits.hpp"
#include "pytext/str.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/ml_jobs.hpp"
#include "tarvo_cli/platform/render.hpp"
#include "term/console.hpp"
#include "term/prompt.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::sim_commands {

void train(const TrainArgs& args) { _train(args.ref, args.name, args.gpu); }

void _train(const std::string& ref, const OptionalText& name, std::optional<bool> gpu) {
    const auto [api, org_id] = platform::context::connect();
    const Dataset staged = platform::context::resolve_dataset(api, org_id, ref);
    const bool use_gpu = gpu ? *gpu : _prompt_gpu();
    const Json result = _train_sim(api, org_id, staged, name, use_gpu);
    platform::render::render_sim_trained(console(), result, {.dataset_name = staged.name});
}

Json _train_sim(const APINoCode& api, const std::string& org_id, const Dataset& staged, const OptionalText& name,
                bool gpu) {
    namespace ml_jobs = tarvo_cli::platform::ml_jobs;
    const std::string sim_name =
        name && !name->empty() ? *name
                               : std::string(pytext::ascii_trim(term::ask_text(console(), "Sim name", staged.name)));
    const Json params = {{"gpu_enabled", gpu}};
    const auto submit = [&](const Json& with) {
        return ml_jobs::submit(api, org_id, "sim_train",
                               {.dataset_uuid = staged.id, .params = with, .simulator_name = sim_name});
    };

    std::string job_id;
    try {
        job_id = submit(params).jobId;
    } catch (const tarvo_api::common::APIStatusError& conflict) {
        console().print("[yellow]" + term::escape(conflict.detail) + ".[/yellow]");
        if (!term::confirm(console(), "Train a new sim on the same data anyway?", false)) throw exits::Exit{0};
        // This is a copy, so params itself keeps only gpu_enabled.
        Json duplicate = params;
        duplicate["allow_duplicate"] = true;
        try {
            job_id = submit(duplicate).jobId;
        } catch (const tarvo_api::common::APIStatusError& again) {
            // The platform refused even the confirmed duplicate: nothing more to ask.
            throw exits::Failure{again.detail};
        }
    }
    // Waits on the submitted job; the JSON it returns is what _train renders.
    return ml_jobs::wait_job(api, org_id, job_id, "sim_train",
                             "Training sim '" + sim_name + "' from '" + staged.name + "'...");
}

}  // namespace tarvo_cli::cli::sim_commands
