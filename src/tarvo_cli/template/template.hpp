#pragma once

// The project templates of the client, by their full names.

#include <span>
#include <string_view>

#include "files/embedded.hpp"
#include "tarvo_core/projects/module_util.hpp"

namespace tarvo_cli::templates {

// An orchestration trained on this machine against a simulator project.
tarvo_core::projects::module_util::Template orchestration_local();
// An orchestration trained against a simulator's container image.
tarvo_core::projects::module_util::Template orchestration_docker();

// Their files (generated at build time).
std::span<const files::EmbeddedFile> orchestration_local_files();
std::span<const files::EmbeddedFile> orchestration_docker_files();

}  // namespace tarvo_cli::templates
