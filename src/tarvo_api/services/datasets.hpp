#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::datasets {

using contract::records::Dataset;
using contract::records::Json;

// The fields of a dataset's registration that `register_` and `update` share.
// The optional ones are sent only when given.
struct DatasetFields {
    std::optional<std::string> content_md5 = std::nullopt;
    std::string filename;
    bool has_units = false;
    Json introspection = Json::object();
    Json sidecar = Json::object();
    std::optional<Json> row_count = std::nullopt;
    std::optional<Json> cycles = std::nullopt;
};

struct RegisterArgs {
    std::string name;
    std::string uuid;  // the compute node's id of the dataset
    std::string cluster_id;
    DatasetFields fields;
};

struct UpdateArgs {
    std::string cluster_id;
    DatasetFields fields;
};

class Datasets {
public:
    explicit Datasets(std::shared_ptr<transport::Transport> transport) : m_transport(std::move(transport)) {}

    // `{"name", "id"}` of an earlier, unstaged dataset of the cluster with this content; absent when none.
    std::optional<Json> find_reattachable(const std::string& organization_id, const std::string& cluster_id,
                                          const std::string& content_md5) const;

    // The datasets staged on the cluster, in the platform's order.
    std::vector<Dataset> list(const std::string& organization_id, const std::string& cluster_id) const;

    // `register` and `delete` are C++ keywords.
    Dataset register_(const std::string& organization_id, const RegisterArgs& args) const;
    Dataset update(const std::string& organization_id, const std::string& dataset_uuid, const UpdateArgs& args) const;
    // Retires the platform's record; also completes for an id the platform no longer lists.
    void delete_(const std::string& organization_id, const std::string& dataset_uuid) const;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

}  // namespace tarvo_api::services::datasets
