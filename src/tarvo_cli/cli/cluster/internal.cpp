/*
 * Holds what the cluster commands share: one console, the lens help, and the labels through which
 * clusterings are listed and picked. A clustering's label is built from its job parameters first
 * and its result's artifact second, since either may lack a field; missing parts fall back to "?"
 * or "aggregate". The count shown prefers the summary's over the count the node resolved. The
 * picker labels each of the organization's clusterings and returns the one chosen by index.
 */
#include "tarvo_cli/cli/cluster/internal.hpp"

#include <initializer_list>

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "tarvo_api/contract/parse.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/interactive.hpp"

namespace tarvo_cli::cli::cluster_commands {
namespace {

// The mapping at `key`, or an empty one when it is missing or not a mapping.
Json mapping_at(const Json& mapping, const char* key) {
    // Always returns a mapping, so lookups can be chained without checking types.
    if (!mapping.is_object()) return Json::object();
    const auto it = mapping.find(key);
    return it != mapping.end() && it->is_object() ? *it : Json::object();
}

// The first value that is not missing (absent, null, empty or zero); null when all are.
Json first_present(std::initializer_list<Json> values) {
    // Example: first_present({"", null, "pumps"}) gives "pumps".
    for (const Json& value : values)
        if (pytext::truthy(value)) return value;
    return nullptr;
}

// Expects a mapping; every caller in this namespace passes the output of plain_mapping or
// mapping_at, which is always one.
Json entry(const Json& mapping, const char* key) {
    const auto it = mapping.find(key);
    return it == mapping.end() ? Json() : *it;
}

Json plain_mapping(const Json& record) {
    // A record that does not convert to a mapping becomes an empty one.
    const Json value = tarvo_api::contract::parse::plain(record);
    return value.is_object() ? value : Json::object();
}

}  // namespace

const term::Console& console() {
    // A function-local static, built on its first call; every command of the group prints through
    // this one console.
    static const term::Console instance;
    return instance;
}

const std::string& lens_help() {
    static const std::string text = [] {
        std::string joined;
        // Built once; it gives "Clustering lens: aggregate, temporal, categorical (prompted if
        // omitted)".
        for (const std::string_view lens : k_lens_options) joined += (joined.empty() ? "" : ", ") + std::string(lens);
        return "Clustering lens: " + joined + " (prompted if omitted)";
    }();
    return text;
}

std::string _slot_label(std::string_view lens, const OptionalText& categorical_variable, std::string_view n,
                        bool auto_) {
    std::string label(lens);
    // Example: ("temporal", absent, "6", false) gives "temporal · 6 clusters"; an empty variable
    // is left out just like an absent one.
    if (categorical_variable && !categorical_variable->empty()) label += " (" + *categorical_variable + ")";
    label += std::string(k_label_separator) + std::string(n) + " clusters";
    if (auto_) label += " [auto]";
    return label;
}

Json _clustering_count(const SimulatorJob& job) {
    const Json result = plain_mapping(job.result);
    // The summary's count is used unless it is missing, null or 0; otherwise the artifact's
    // resolved count is used, which may itself be null.
    Json made = entry(mapping_at(result, "summary"), "n_clusters");
    if (pytext::truthy(made)) return made;
    return entry(mapping_at(result, "artifact"), "n_clusters_resolved");
}

std::string _clustering_label(const SimulatorJob& job) {
    const Json params = plain_mapping(job.params);
    const Json artifact = mapping_at(plain_mapping(job.result), "artifact");
    const auto text_of = [](const Json& value, const char* fallback) {
        return pytext::truthy(value) ? pytext::json_str(value) : std::string(fallback);
    };

    const std::string name =
        text_of(first_present({entry(params, "use_case"), entry(artifact, "use_case"), Json(job.datasetName)}), "?");
    const std::string lens = text_of(first_present({entry(params, "lens"), entry(artifact, "lens")}), "aggregate");
    const Json variable =
        first_present({entry(params, "categorical_variable"), entry(artifact, "categorical_variable")});
    const std::string count = text_of(_clustering_count(job), "?");
    // Only the parameters say whether the count was left to the node.
    const bool automatic = entry(params, "n_clusters").is_null();

    return name + std::string(k_label_separator) +
           _slot_label(lens, variable.is_null() ? OptionalText() : pytext::json_str(variable), count, automatic);
}

SimulatorJob _pick_clustering(const APINoCode& api, const std::string& org_id, std::string_view title) {
    // No dataset filter: the picker offers every clustering of the organization.
    std::vector<SimulatorJob> clusterings = platform::context::list_clusterings(api, org_id);
    if (clusterings.empty()) {
        throw exits::Failure{std::string(k_no_clusterings), exits::Channel::out};
    }
    std::vector<std::string> labels;
    labels.reserve(clusterings.size());
    for (const SimulatorJob& job : clusterings) labels.push_back(_clustering_label(job));
    // By position: two clusterings may read alike.
    return std::move(clusterings[platform::interactive::select_index(labels, title)]);
}

}  // namespace tarvo_cli::cli::cluster_commands
