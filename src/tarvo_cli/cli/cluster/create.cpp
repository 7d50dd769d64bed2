/*
 * Clusters a staged dataset. The --n-clusters text is checked before anything is asked or sent,
 * and then the dataset is resolved. Values the options leave out are asked for: the count within
 * the compute node's limits, the lens from k_lens_options, and, for the categorical lens, a
 * discrete sensor found through the dataset's sidecar and introspection. The values become the
 * parameters of a "cluster_create" job that is run to its end, and its result is rendered as
 * clusters, marked automatic when no count was chosen. The option and the prompt share
 * _parse_n_clusters, so both accept the same text.
 */
#include <stdexcept>

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "pytext/str.hpp"
#include "tarvo_api/contract/parse.hpp"
#include "tarvo_cli/cli/cluster/internal.hpp"
#include "tarvo_cli/cli/kit/option_values.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/interactive.hpp"
#include "tarvo_cli/platform/ml_jobs.hpp"
#include "tarvo_cli/platform/render.hpp"
#include "term/prompt.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::cluster_commands {
namespace {

using tarvo_api::contract::parse::plain;

// The count `--n-clusters` asks for: absent for "auto" (also when the option is
// absent or empty). Anything but "auto" or a count of at least 1 is a usage error.
std::optional<long long> count_option(const OptionalText& n_clusters) {
    // Examples: " AUTO " gives an absent count, "7" gives 7, and "0" parses but fails the range
    // check below with "0 is not in the range x>=1.".
    std::optional<long long> count;
    try {
        // An empty option is read as "auto", so --n-clusters "" asks for automatic detection
        // instead of failing, and it also skips the prompt in _create.
        count = _parse_n_clusters(n_clusters && !n_clusters->empty() ? *n_clusters : "auto");
    } catch (const std::invalid_argument&) {
        // Only the std::invalid_argument of _parse_n_clusters becomes this usage error naming the
        // option.
        throw exits::UsageError{"expected a whole number or 'auto'", "--n-clusters"};
    }
    // The node can make no fewer than one cluster; asking it to is no request at all.
    if (count && *count < 1)
        throw exits::UsageError{std::to_string(*count) + " is not in the range x>=1.", "--n-clusters"};
    return count;
}

// The node's bounds of the cluster count, which the platform may send as text.
std::pair<long long, long long> node_limits(const APINoCode& api, const std::string& org_id,
                                            const std::string& cluster_id) {
    // The limits are read only when a prompt needs them, from the node the dataset is staged on.
    const auto limits = api.ml.limits(org_id, cluster_id);
    try {
        return {pytext::to_int(limits.minClusters), pytext::to_int(limits.maxClusters)};
    } catch (const std::exception&) {
        throw exits::Failure{"The platform sent cluster limits that are not whole numbers: " +
                             pytext::json_str(limits.minClusters) + " and " + pytext::json_str(limits.maxClusters)};
    }
}

// The result is empty when the sidecar is not a mapping or its "sensor_variables" is not a list;
// each listed value becomes text through json_str, whatever its type.
std::vector<std::string> sensor_names(const Json& sidecar) {
    std::vector<std::string> names;
    if (!sidecar.is_object()) return names;
    const auto it = sidecar.find("sensor_variables");
    if (it == sidecar.end() || !it->is_array()) return names;
    for (const Json& name : *it) names.push_back(pytext::json_str(name));
    return names;
}

}  // namespace

void create(const CreateArgs& args) {
    // Forwards the parsed command-line values unchanged to _create.
    _create(args.ref, args.bounds, args.n_clusters, args.lens, args.categorical_variable);
}

void _create(const std::string& ref, bool bounds, const OptionalText& n_clusters, const OptionalText& lens_option,
             const OptionalText& categorical_variable) {
    // Checked before anything is asked or sent.
    std::optional<long long> count = count_option(n_clusters);

    const auto [api, org_id] = platform::context::connect();
    const auto dataset = platform::context::resolve_dataset(api, org_id, ref);

    // The prompt comes only when the option was absent. A given "auto" or an empty value leaves
    // the count absent with no prompt. The node's limits need the dataset's compute node, so an
    // unstaged dataset is a usage error here.
    if (!n_clusters) {
        if (dataset.clusterId.empty())
            throw exits::UsageError{"Dataset '" + dataset.name + "' is not staged on a compute node"};
        const auto [min_clusters, max_clusters] = node_limits(api, org_id, dataset.clusterId);
        count = _prompt_n_clusters(min_clusters, max_clusters);
    }

    // An empty --lens is treated like an absent one and leads to the picker.
    const std::string lens = lens_option && !lens_option->empty() ? *lens_option : _prompt_lens();

    OptionalText variable = categorical_variable;
    // A variable is asked for only under the categorical lens; a variable given with another lens
    // is still sent below.
    if (lens == "categorical" && (!variable || variable->empty())) {
        variable = _prompt_categorical_variable(sensor_names(plain(dataset.sidecar)), plain(dataset.introspection));
    }

    // Example: count 4, lens "temporal", dataset "pumps" give {"n_clusters": 4, "lens":
    // "temporal", "use_case": "pumps"}. An automatic count leaves out "n_clusters", which is how
    // _clustering_label later tells that a clustering was automatic.
    Json params = Json::object();
    if (count) params["n_clusters"] = *count;
    params["lens"] = lens;
    if (variable) params["categorical_variable"] = *variable;
    if (!dataset.name.empty()) params["use_case"] = dataset.name;

    const Json result = platform::ml_jobs::run_job(
        api, org_id, "cluster_create",
        {.label = "Clustering '" + dataset.name + "'...", .dataset_uuid = dataset.id, .params = params});
    // The notice of the empty result has been printed; there is no clustering to show.
    if (!pytext::truthy(result)) throw exits::Exit{1};

    // auto_ is true both for "auto" and for Enter at the prompt, since both leave the count
    // absent.
    platform::render::render_clusters(console(), result,
                                      {.dataset_name = dataset.name,
                                       .lens = lens,
                                       .categorical_variable = variable,
                                       .auto_ = !count,
                                       .show_bounds = bounds});
}

std::optional<long long> _parse_n_clusters(std::string_view raw) {
    // Case and surrounding blanks are ignored only in the comparison with "auto"; the number
    // itself is read from the raw text by parse_whole.
    if (pytext::ascii_lower(pytext::strip(raw)) == "auto") return std::nullopt;
    if (const std::optional<long long> count = parse_whole(raw)) return count;
    throw std::invalid_argument("neither a whole number nor 'auto'");
}

std::optional<long long> _prompt_n_clusters(long long min_clusters, long long max_clusters) {
    const std::string bounds = std::to_string(min_clusters) + " and " + std::to_string(max_clusters);
    console().print(
        "[dim]Press Enter to auto-detect the optimal number of clusters (recommended), or enter a value "
        "between " +
        bounds + ".[/dim]");
    for (;;) {
        std::optional<long long> count;
        try {
            // Enter takes the default "auto", which parses to an absent count.
            count = _parse_n_clusters(term::ask_text(console(), "n-clusters", "auto"));
        } catch (const std::invalid_argument&) {
            console().print("[red]Enter a whole number, or leave blank for auto.[/red]");
            continue;
        }
        // Example with bounds 2 and 10: "12" prints the range message and asks again, "5" returns
        // 5, and Enter returns absent. The loop leaves only through this return.
        if (!count || (min_clusters <= *count && *count <= max_clusters)) return count;
        console().print("[red]n-clusters must be between " + bounds + ".[/red]");
    }
}

std::string _prompt_lens() {
    // Copies the fixed lens array into the list the picker takes, keeping its order.
    return platform::interactive::select_one({k_lens_options.begin(), k_lens_options.end()}, "Clustering lens:");
}

std::string _prompt_categorical_variable(const std::vector<std::string>& sensor_variables, const Json& introspection) {
    std::vector<std::string> discrete;
    for (const std::string& name : sensor_variables) {
        // When introspection is not a mapping, the loop stops at once, no sensor counts as
        // discrete, and the failure below follows.
        if (!introspection.is_object()) break;
        const auto facts = introspection.find(name);
        if (facts == introspection.end() || !facts->is_object()) continue;
        const auto type = facts->find("variable_type");
        // A sensor is kept only when its "variable_type" equals "Discrete" exactly; the order of
        // sensor_variables is kept.
        if (type != facts->end() && *type == "Discrete") discrete.push_back(name);
    }
    if (discrete.empty())
        throw exits::Failure{"There are 0 discrete sensors in the dataset; cannot use the categorical lens."};
    return platform::interactive::select_one(discrete, "Select the discrete column to group by:");
}

}  // namespace tarvo_cli::cli::cluster_commands
