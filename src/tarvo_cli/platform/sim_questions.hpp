#pragma once

// The questions asked before a simulator training starts.

namespace tarvo_cli::platform::sim_questions {

// Whether training should use GPU acceleration; the menu starts on "False".
bool prompt_gpu();

}  // namespace tarvo_cli::platform::sim_questions
