/*
 * Gives the flow and the replay one named logger, created on the first call and reused after that.
 */
#include "tarvo_cli/flows/sim_report_common.hpp"

namespace tarvo_cli::flows::sim_publication {

const tarvo_core::logging::logger::Logger& logger() {
    static const auto instance = tarvo_core::logging::logger::get_logger("tarvo_cli.main.sim_publication");
    return instance;
}

}  // namespace tarvo_cli::flows::sim_publication
