#pragma once

// The compute node's container images and image reference texts.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pytext/ordered_json.hpp"

namespace tarvo_core::containers::images {

// The node images' repository names, in order. TARVO_NODE_IMAGES (names
// separated by commas) replaces the built-in set, to run a node from a
// registry of one's own.
std::vector<std::string> IMAGES();

// The image tag that belongs to this client build.
std::string get_tag();

// (repository, tag) of an image reference. The tag is "latest" when none is
// written; a digest ("name@sha256:...") stands in for a missing tag. Names on
// Docker Hub are given in their short form ("docker.io/library/redis" is
// "redis", "docker.io/org/name" is "org/name"), as engines differ in which
// form they report. Throws std::invalid_argument for a text that is no reference.
std::pair<std::string, std::string> split_ref(std::string_view text);

// The repository name in the same short form as split_ref gives.
std::string normalize_repository(std::string_view repository);

// The digest ("sha256:...") under which the image whose inspect record is
// `attrs` is known in the repository of `ref`, or nothing.
std::optional<std::string> repo_digest(const pytext::ordered_json& attrs, std::string_view ref);

}  // namespace tarvo_core::containers::images
