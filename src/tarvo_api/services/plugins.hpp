#pragma once

// A project's plug-ins of one kind: its agents, orchestrators or perceptors.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::plugins {

using contract::records::Json;

// One published version. `version` and `type` are kept as delivered: the
// platform sends numbers or texts, and a type may be a text or an object
// holding its "value".
struct PluginVersion {
    Json version;
    Json type;
};

struct Plugin {
    std::string id;
    std::optional<std::string> name;  // absent when null
    std::optional<std::string> description;
    std::vector<PluginVersion> versions;  // empty when null or absent
};

void from_json(const Json& json, PluginVersion& out);
void from_json(const Json& json, Plugin& out);

// The plug-ins of one kind in a project. `segment` is the path word
// ("agents"), `noun` how the user reads one ("agent").
class Plugins {
public:
    Plugins(std::shared_ptr<transport::Transport> transport, std::string segment, std::string noun)
        : m_transport(std::move(transport)), m_segment(std::move(segment)), m_noun(std::move(noun)) {}

    // In the platform's order.
    std::vector<Plugin> list(const std::string& organization_id, const std::string& project_id) const;

    // Returns once the platform has deleted it.
    void delete_(const std::string& organization_id, const std::string& project_id, const std::string& item_id) const;

    // Asks for a project, then for one of its plug-ins: the menu is shown even
    // for one, since the pick is all a deletion asks. Leaving it is exits::Abort.
    std::tuple<std::string, std::string, Plugin> cli_select() const;

    // What a project says of itself, sent with its package.
    struct Upload {
        std::string name;
        std::string description;
        std::string type;
        std::string version;  // left out when empty: the platform numbers it
    };

    // Uploads a packaged project (its .tar.gz, streamed from disk) into the
    // project: a new item, or a new version of the item of that name. Returns
    // the item as the platform now has it.
    Plugin upload(const std::string& organization_id, const std::string& project_id,
                  const std::filesystem::path& tar_gz, const Upload& project) const;

private:
    std::shared_ptr<transport::Transport> m_transport;
    std::string m_segment;
    std::string m_noun;
};

}  // namespace tarvo_api::services::plugins
