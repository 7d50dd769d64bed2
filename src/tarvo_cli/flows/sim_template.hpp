#pragma once

// The files of the simulator project `sim new` writes, carried in the binary
// (cmake/embed.cmake): pyproject.toml and README.md with "{{name}}" and
// "{{description}}" still in them, the simulator, its server, the protocol's
// Python stubs, and the Dockerfile.

#include <span>

#include "files/embedded.hpp"

namespace tarvo_cli::flows::sim_template {

std::span<const files::EmbeddedFile> files();

}  // namespace tarvo_cli::flows::sim_template
