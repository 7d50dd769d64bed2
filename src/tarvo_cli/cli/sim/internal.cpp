/*
 * Shared consoles for the sim commands, each built on first use and then reused; the second writes
 * to term::Stream::err.
 */
#include "tarvo_cli/cli/sim/internal.hpp"

#include "term/console.hpp"

namespace tarvo_cli::cli::sim_commands {

const term::Console& console() {
    static const term::Console instance;
    return instance;
}

const term::Console& console_err() {
    static const term::Console instance(term::Stream::err);
    return instance;
}

}  // namespace tarvo_cli::cli::sim_commands
