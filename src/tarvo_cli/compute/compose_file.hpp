#pragma once

// The compose file of the compute node's stack, carried in the binary
// (cmake/embed.cmake): the compute service on 127.0.0.1:8000, the SeaweedFS
// filer on 127.0.0.1:8888 and the `redis` session store, on the images of
// this build's tag, configured by the five TARVO_* variables of the start.

#include <span>
#include <string_view>

#include "files/embedded.hpp"

namespace tarvo_cli::compute::compose_file {

std::span<const files::EmbeddedFile> files();

// The file's text.
inline std::string_view content() { return files().front().content; }

}  // namespace tarvo_cli::compute::compose_file
