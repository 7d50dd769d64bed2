/*
 * Removes one cached clustering from the compute node at COMPUTE_URL. The dataset is resolved
 * against that node, the node's cache entries are listed and labeled, the user picks one by
 * position and confirms it, and the node is asked to delete that slot. Labels show the count the
 * node resolved, while deletion addresses the slot by the requested count. An exception from the
 * delete call and an unconfirmed deletion both end with a failure that starts with k_failed.
 */
#include <exception>

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "tarvo_cli/cli/cluster/internal.hpp"
#include "tarvo_cli/platform/compute_check.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/interactive.hpp"
#include "tarvo_cli/platform/stage_client.hpp"
#include "term/prompt.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::cluster_commands {
namespace {

constexpr std::string_view k_failed = "Could not delete the clustering: ";

// Gives null when the entry is not a mapping or lacks the key, so callers read a malformed entry's
// fields as null instead of throwing.
Json member(const Json& entry, const char* key) {
    if (!entry.is_object()) return nullptr;
    const auto it = entry.find(key);
    return it == entry.end() ? Json() : *it;
}

// Null becomes absent, and anything else becomes text through json_str. An empty string stays
// present, but _slot_label leaves it out like an absent one.
OptionalText text_unless_null(const Json& value) { return value.is_null() ? OptionalText() : pytext::json_str(value); }

// A cache entry's slot: the count shown is the one the node settled on; the
// slot is automatic when none was asked for.
std::string entry_label(const Json& entry) {
    // Example: {"lens": "categorical", "categorical_variable": "mode", "n_clusters": null,
    // "n_clusters_resolved": 4} gives "categorical (mode) · 4 clusters [auto]". A resolved count
    // that is missing, null or 0 is shown as "?".
    const Json resolved = member(entry, "n_clusters_resolved");
    return _slot_label(pytext::json_str(member(entry, "lens")), text_unless_null(member(entry, "categorical_variable")),
                       pytext::truthy(resolved) ? pytext::json_str(resolved) : "?",
                       member(entry, "n_clusters").is_null());
}

// Removes the slot as the node named it: the requested count, not the resolved one.
bool delete_entry(std::string_view node_url, const std::string& dataset_uuid, const Json& entry) {
    // A null requested count is sent as no count at all, so an automatic slot is addressed without
    // a number.
    const Json requested = member(entry, "n_clusters");
    return platform::stage_client::delete_clusters(
        node_url, dataset_uuid, pytext::json_str(member(entry, "lens")),
        text_unless_null(member(entry, "categorical_variable")),
        requested.is_null() ? std::optional<long long>() : pytext::to_int(requested));
}

}  // namespace

void delete_(const std::string& ref) { _delete(ref); }

void _delete(const std::string& ref) {
    // Every node call in the command goes to this one fixed URL.
    const std::string_view node_url = platform::compute_check::COMPUTE_URL;
    const auto [api, org_id] = platform::context::connect();
    const auto dataset = platform::compute_check::resolve_local_dataset(node_url, api, org_id, ref);

    const Json entries = platform::stage_client::list_clusters(node_url, dataset.id);
    // An empty cache ends the command with a yellow notice on standard output instead of the red
    // channel.
    if (entries.empty()) {
        throw exits::Failure{
            .message = "[yellow]No cached clusterings for '" + term::escape(dataset.name) + "' on this node.[/yellow]",
            .channel = exits::Channel::out,
            .wrap = true};
    }
    std::vector<std::string> labels;
    for (const Json& entry : entries) labels.push_back(entry_label(entry));
    // By position: two slots may read alike.
    const std::size_t chosen = platform::interactive::select_index(labels, "Select a clustering to delete:");

    // The delete request is sent only after this confirmation call returns.
    term::confirm_or_abort(
        console(),
        "Delete '" + term::escape(dataset.name + std::string(k_label_separator) + labels[chosen]) + "' from the node?");
    bool deleted = false;
    try {
        // Entries and labels share one order, so the picked index addresses the right entry.
        deleted = delete_entry(node_url, dataset.id, entries[chosen]);
    } catch (const std::exception& error) {
        throw exits::Failure{std::string(k_failed) + error.what()};
    }
    if (!deleted) throw exits::Failure{std::string(k_failed) + "the compute node did not confirm the deletion"};
    // Only the node's cache entry is removed; the platform's job record stays.
    console().print("[green]Deleted.[/green] The platform still lists its `cluster create` job.");
}

}  // namespace tarvo_cli::cli::cluster_commands
