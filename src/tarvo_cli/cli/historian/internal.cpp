/*
 * One console for the whole group, built on first call and shared afterwards.
 */
#include "tarvo_cli/cli/historian/internal.hpp"

namespace tarvo_cli::cli::historian_commands {

const term::Console& console() {
    static const term::Console instance;
    return instance;
}

}  // namespace tarvo_cli::cli::historian_commands
