/*
 * Builds tarvo's state folder path from the user's home folder.
 */
#include "tarvo_core/paths.hpp"

#include "files/files.hpp"

namespace tarvo_core::paths {

std::filesystem::path tarvo_home() { return files::home_dir() / ".tarvo"; }

}  // namespace tarvo_core::paths
