#pragma once

// Publishing a plug-in project: the folder packed (plugin_util::package) and
// uploaded into a platform project as an agent, orchestrator or perceptor.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo_api/services/projects.hpp"

namespace tarvo_cli::flows::plugin_publication {

// The folder cannot be published as this kind; nothing was uploaded.
class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which platform items a group publishes.
struct Kind {
    std::string_view noun;  // "Agent", as the messages name one
    tarvo_api::services::plugins::Plugins tarvo_api::services::projects::Projects::*service;
    const std::vector<std::string>& types;  // the plug-in types it takes
};

// Packs the project in `path` ("~" expanded; "" is the current folder) and
// uploads it into the project `project_id` of `organization_id`, telling the
// user on standard output. A project whose type is not one of the kind's is
// refused before anything is uploaded. The package's temporary folder is
// removed whatever happens. Throws PublishError, the packager's errors and
// the platform client's.
void publish(const std::string& path, const std::string& organization_id, const std::string& project_id,
             const Kind& kind);

}  // namespace tarvo_cli::flows::plugin_publication
