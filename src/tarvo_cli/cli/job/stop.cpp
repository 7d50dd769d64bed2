/*
 * Asks the platform to stop a job and prints the id the platform returns.
 */
#include "pytext/json.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/job/internal.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "term/console.hpp"

namespace tarvo_cli::cli::job_commands {

void stop(const std::string& job_id) { _stop(job_id); }

void _stop(const std::string& job_id) {
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    const Json job = api.jobs.stop(job_id);
    // Markup is off, so the id prints literally. The id comes from the platform's answer, not from
    // the argument.
    term::Console().print("Stop requested for job " + pytext::json_str(job["id"]), {.markup = false});
}

}  // namespace tarvo_cli::cli::job_commands
