#include "tarvo_cli/template/template.hpp"

namespace tarvo_cli::templates {

tarvo_core::projects::module_util::Template orchestration_local() {
    return {.name = "tarvo_cli.template.orchestration_local",
            .kind = "an orchestration",
            .files = orchestration_local_files()};
}

tarvo_core::projects::module_util::Template orchestration_docker() {
    return {.name = "tarvo_cli.template.orchestration_docker",
            .kind = "an orchestration",
            .files = orchestration_docker_files()};
}

}  // namespace tarvo_cli::templates
