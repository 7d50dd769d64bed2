/*
 * Parses the TOML file at a path and returns its tool.tarvo.type string, or nothing when that
 * value is absent or not text.
 */
#include "tarvo_core/utils/plugin_util.hpp"

#include <toml++/toml.h>

namespace tarvo_core::utils::plugin_util {

std::optional<std::string> get_type(const std::string& path) {
    const toml::table project = toml::parse_file(path);
    if (const auto type = project["tool"]["tarvo"]["type"].value<std::string>()) return *type;
    return std::nullopt;
}

}  // namespace tarvo_core::utils::plugin_util
