/*
 * Asks one two-option question. Only the exact choice "True" turns GPU on, and any other answer
 * means false.
 */
#include "tarvo_cli/platform/sim_questions.hpp"

#include "tarvo_cli/platform/interactive.hpp"

namespace tarvo_cli::platform::sim_questions {

bool prompt_gpu() { return interactive::select_one({"False", "True"}, "Enable GPU acceleration?") == "True"; }

}  // namespace tarvo_cli::platform::sim_questions
