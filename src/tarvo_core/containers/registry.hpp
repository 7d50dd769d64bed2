#pragma once

// The current digest of an image reference in its registry (the registry
// HTTP API v2: a manifest HEAD, with the anonymous bearer-token challenge).

#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvo_core::containers::registry {

// The registry cannot be reached or cannot answer for a reference.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The digest ("sha256:...") that `ref` names in its registry now, comparable
// with images::repo_digest. Names without a registry host are on Docker Hub.
// Safe to call from several threads at once.
std::string remote_image_digest(std::string_view ref);

}  // namespace tarvo_core::containers::registry
