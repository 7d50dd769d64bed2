#pragma once

#include <filesystem>

namespace tarvo_core::paths {

// ~/.tarvo: where tarvo keeps its state, session and reports. Not created here.
std::filesystem::path tarvo_home();

}  // namespace tarvo_core::paths
