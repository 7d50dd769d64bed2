/*
 * Runs the `orchestration` commands after parsing. visualize loads and draws a JSON orchestration;
 * train chooses between a platform job and a plain job submission; new_ settles the training
 * target before creating the project through main::orchestration.
 */
#include <algorithm>
#include <vector>

#include "exits/exits.hpp"
#include "tarvo_cli/cli/compute_commands.hpp"
#include "tarvo_cli/cli/job_commands.hpp"
#include "tarvo_cli/cli/orchestration_commands.hpp"
#include "tarvo_cli/main/orchestration.hpp"
#include "tarvo_core/orchestration/orchestration.hpp"
#include "term/console.hpp"
#include "term/menu.hpp"

namespace tarvo_cli::cli::orchestration_commands {

void visualize(const std::string& json_path) { tarvo_core::orchestration::Orchestration::load(json_path).draw(); }

void train(const TrainArgs& args) {
    if (args.platform) {
        main::orchestration::train_on_platform(args.cfg, compute_commands::is_port_in_use);
        return;
    }
    // --cfg applies only together with --platform, so it is rejected before any job is submitted.
    if (args.cfg) throw exits::Failure{"Error: --cfg can only be used together with --platform"};
    job_commands::submit(args.orchestration, args.orchestration_json);
}

void new_(const NewArgs& args) {
    const std::vector<std::string> options_type = main::orchestration::get_training_target_types();
    std::string type;
    // An unknown --type falls through to the menu instead of failing.
    if (args.type && std::find(options_type.begin(), options_type.end(), *args.type) != options_type.end()) {
        type = *args.type;
    } else {
        const std::optional<std::size_t> selected_idx =
            term::select(term::Console(), {"[l] local", "[d] docker"}, {.title = "Select a Training Target:"});
        // Leaving the menu without a choice throws, so no project is created.
        if (!selected_idx) throw exits::Failure{"No training target was chosen; nothing was created."};
        type = options_type.at(*selected_idx);
    }
    main::orchestration::create(type, args.name, args.location);
}

}  // namespace tarvo_cli::cli::orchestration_commands
