#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::guidance {

using contract::records::GuidanceItem;
using contract::records::Json;

// What an item carries: a condition tree, or the reference of uploaded reward
// code. Either is sent only when given.
struct ItemContent {
    std::optional<Json> conditions = std::nullopt;
    std::optional<std::string> data_url = std::nullopt;
};

// A project's guidance library.
class Guidance {
public:
    explicit Guidance(std::shared_ptr<transport::Transport> transport) : m_transport(std::move(transport)) {}

    // The project's items, in the platform's order.
    std::vector<GuidanceItem> list(const std::string& organization_id, const std::string& project_id) const;

    // The project's item with this name and type, if there is one.
    std::optional<GuidanceItem> get_by_name(const std::string& organization_id, const std::string& project_id,
                                            const std::string& name, const std::string& type) const;

    GuidanceItem create(const std::string& organization_id, const std::string& project_id, const std::string& type,
                        const std::string& name, const ItemContent& content) const;

    // Changes what the item carries; its name and type stay.
    GuidanceItem update(const std::string& organization_id, const std::string& project_id, const std::string& item_id,
                        const ItemContent& content) const;

    // Uploads reward code; the reference to pass on as `data_url`.
    std::string upload_reward_file(const std::string& organization_id, const std::string& project_id,
                                   const std::filesystem::path& path) const;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

}  // namespace tarvo_api::services::guidance
