/*
 * Forwards the `new` command's arguments unchanged to main::sim::create, which does all the work.
 */
#include "tarvo_cli/cli/sim_internal.hpp"
#include "tarvo_cli/main/sim.hpp"

namespace tarvo_cli::cli::sim_commands {

void new_(const NewArgs& args) { main::sim::create(args.name, args.description, args.location, args.is_docker); }

}  // namespace tarvo_cli::cli::sim_commands
