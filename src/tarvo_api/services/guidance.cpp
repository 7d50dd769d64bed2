/*
 * Maps a project's guidance library onto the platform paths under
 * organizations/{org}/projects/{project}/guidance. It covers listing, lookup by name and type,
 * creation and partial update, plus uploading reward code to a separate guidance-files path. Each
 * call goes through the shared transport, and transport::read parses the reply into GuidanceItem;
 * the label passed to read names the reply in parse errors. create and update share content_body,
 * so an item's optional conditions and dataUrl are encoded the same way in both.
 * upload_reward_file returns the dataUrl that a later create or update passes on in
 * ItemContent::data_url.
 */
#include "tarvo_api/services/guidance.hpp"

#include <chrono>

#include "http/http.hpp"

namespace tarvo_api::services::guidance {
namespace {

std::string items_path(const std::string& organization_id, const std::string& project_id) {
    return transport::path({"organizations", organization_id, "projects", project_id, "guidance"});
}

// Only the members that are set go into the body. An ItemContent with neither set yields {}, so an
// update built from it sends an empty PATCH body.
Json content_body(const ItemContent& content) {
    Json body = Json::object();
    if (content.conditions) body["conditions"] = *content.conditions;
    if (content.data_url) body["dataUrl"] = *content.data_url;
    return body;
}

}  // namespace

std::vector<GuidanceItem> Guidance::list(const std::string& organization_id, const std::string& project_id) const {
    return transport::read<std::vector<GuidanceItem>>(
        m_transport->call({.path = items_path(organization_id, project_id)}), "the guidance list");
}

std::optional<GuidanceItem> Guidance::get_by_name(const std::string& organization_id, const std::string& project_id,
                                                  const std::string& name, const std::string& type) const {
    const Json reply = m_transport->call(
        {.path = transport::path({"organizations", organization_id, "projects", project_id, "guidance", "by-name"}),
         .query = {{"name", name}, {"type", type}}});
    // A null reply is taken as no match and returns an empty optional, so it never reaches read.
    if (reply.is_null()) return std::nullopt;
    return transport::read<GuidanceItem>(reply, "the guidance lookup");
}

GuidanceItem Guidance::create(const std::string& organization_id, const std::string& project_id,
                              const std::string& type, const std::string& name, const ItemContent& content) const {
    // type and name come first, then update merges in the content members. For example, type
    // "reward" with a data_url gives {"type":"reward","name":...,"dataUrl":...}. content_body only
    // writes conditions and dataUrl, so nothing here is overwritten.
    Json body = {{"type", type}, {"name", name}};
    body.update(content_body(content));
    return transport::read<GuidanceItem>(
        m_transport->call({.method = "POST", .path = items_path(organization_id, project_id), .body = body}),
        "the new guidance item");
}

GuidanceItem Guidance::update(const std::string& organization_id, const std::string& project_id,
                              const std::string& item_id, const ItemContent& content) const {
    return transport::read<GuidanceItem>(
        m_transport->call(
            {.method = "PATCH",
             .path = transport::path({"organizations", organization_id, "projects", project_id, "guidance", item_id}),
             .body = content_body(content)}),
        "the updated guidance item");
}

std::string Guidance::upload_reward_file(const std::string& organization_id, const std::string& project_id,
                                         const std::filesystem::path& path) const {
    // The file goes as a multipart field named "file" typed as Python source, under a five-minute
    // overall timeout.
    const Json reply = m_transport->call(
        {.method = "POST",
         .path = transport::path({"organizations", organization_id, "projects", project_id, "guidance-files"}),
         .timeout = std::chrono::minutes(5),
         .form = http::Multipart{.files = {{.name = "file", .path = path, .content_type = "text/x-python"}}}});
    // The reply must be an object whose dataUrl is text. Anything else throws APIResponseError
    // instead of returning an empty or wrong reference.
    if (!reply.is_object() || !reply.contains("dataUrl") || !reply["dataUrl"].is_string()) {
        throw common::APIResponseError("The platform's answer to the reward file upload holds no dataUrl");
    }
    return reply["dataUrl"].get<std::string>();
}

}  // namespace tarvo_api::services::guidance
