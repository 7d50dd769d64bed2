/*
 * Forwards `sim new` to flows::sim::create with the name, description, location and docker choice
 * taken from its arguments.
 */
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_cli/flows/sim.hpp"

namespace tarvo_cli::cli::sim_commands {

void new_(const NewArgs& args) { flows::sim::create(args.name, args.description, args.location, args.is_docker); }

}  // namespace tarvo_cli::cli::sim_commands
