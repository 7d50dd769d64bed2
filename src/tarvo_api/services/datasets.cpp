/*
 * Registers, updates, lists and deletes an organization's datasets on a cluster, and looks up one
 * that can be reattached by its content MD5. Registration and update build their bodies through
 * add_fields, so both send the same dataset members. Record answers go through transport::read,
 * which names the answer ("the dataset list") when its shape is wrong.
 */
#include "tarvo_api/services/datasets.hpp"

namespace tarvo_api::services::datasets {
namespace {

// Unset optional members (content MD5, row count, cycles) are left out of the body; filename,
// hasUnits, introspection and sidecar are always sent.
void add_fields(Json& body, const DatasetFields& fields) {
    if (fields.content_md5) body["contentMd5"] = *fields.content_md5;
    body["filename"] = fields.filename;
    body["hasUnits"] = fields.has_units;
    body["introspection"] = fields.introspection;
    body["sidecar"] = fields.sidecar;
    if (fields.row_count) body["rowCount"] = *fields.row_count;
    if (fields.cycles) body["cycles"] = *fields.cycles;
}

}  // namespace

std::optional<Json> Datasets::find_reattachable(const std::string& organization_id, const std::string& cluster_id,
                                                const std::string& content_md5) const {
    const Json reply =
        m_transport->call({.path = transport::path({"organizations", organization_id, "datasets", "reattachable"}),
                           .query = {{"clusterId", cluster_id}, {"contentMd5", content_md5}}});
    // A JSON null answer means nothing can be reattached; any other non-object is an
    // APIResponseError, and an object is returned as it came, not read into a Dataset.
    if (reply.is_null()) return std::nullopt;
    if (!reply.is_object()) {
        throw common::APIResponseError("The platform's answer to the reattachment look-up is not a JSON object");
    }
    return reply;
}

std::vector<Dataset> Datasets::list(const std::string& organization_id, const std::string& cluster_id) const {
    return transport::read<std::vector<Dataset>>(
        m_transport->call({.path = transport::path({"organizations", organization_id, "datasets"}),
                           .query = {{"clusterId", cluster_id}}}),
        "the dataset list");
}

Dataset Datasets::register_(const std::string& organization_id, const RegisterArgs& args) const {
    // The uuid is the dataset's id on the compute node; the shared fields are added after these
    // three.
    Json body = {{"name", args.name}, {"uuid", args.uuid}, {"clusterId", args.cluster_id}};
    add_fields(body, args.fields);
    return transport::read<Dataset>(
        m_transport->call(
            {.method = "POST", .path = transport::path({"organizations", organization_id, "datasets"}), .body = body}),
        "the dataset registration");
}

Dataset Datasets::update(const std::string& organization_id, const std::string& dataset_uuid,
                         const UpdateArgs& args) const {
    // Besides the shared fields only clusterId goes in the body; the dataset is named by the uuid
    // in the path.
    Json body = {{"clusterId", args.cluster_id}};
    add_fields(body, args.fields);
    return transport::read<Dataset>(
        m_transport->call({.method = "PATCH",
                           .path = transport::path({"organizations", organization_id, "datasets", dataset_uuid}),
                           .body = body}),
        "the dataset update");
}

void Datasets::delete_(const std::string& organization_id, const std::string& dataset_uuid) const {
    // Whatever the platform answers is dropped; only a failure thrown by call() reaches the
    // caller.
    m_transport->call(
        {.method = "DELETE", .path = transport::path({"organizations", organization_id, "datasets", dataset_uuid})});
}

}  // namespace tarvo_api::services::datasets
