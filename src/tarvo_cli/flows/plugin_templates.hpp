#pragma once

// The files of the plug-in projects `agent new`, `orchestrator new` and
// `perceptor new` write, carried in the binary (cmake/embed.cmake), with
// "{{name}}", "{{description}}" and "{{type}}" still in them.

#include <span>

#include "files/embedded.hpp"

namespace tarvo_cli::flows::plugin_templates {

// pyproject.toml, agent.py, serve.py, the agent protocol's Python stubs, README.md.
std::span<const files::EmbeddedFile> agent();
// pyproject.toml, orchestrator.py, README.md.
std::span<const files::EmbeddedFile> orchestrator();
// pyproject.toml, perceptor.py, README.md.
std::span<const files::EmbeddedFile> perceptor();

}  // namespace tarvo_cli::flows::plugin_templates
