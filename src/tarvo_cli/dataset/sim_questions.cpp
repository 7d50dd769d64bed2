/*
 * Asks whether to enable GPU through a two-entry menu and returns true only when "True" is chosen.
 */
#include "tarvo_cli/dataset/sim_questions.hpp"

#include "tarvo_cli/dataset/interactive.hpp"

namespace tarvo_cli::dataset::sim_questions {

bool prompt_gpu() { return interactive::select_one({"False", "True"}, "Enable GPU acceleration?") == "True"; }

}  // namespace tarvo_cli::dataset::sim_questions
