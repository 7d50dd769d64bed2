#pragma once

// Styled terminal output for the results of the ML operations that run on
// datasets: a simulator trained from a dataset, a clustering, and simulators
// trained per cluster. Reports print on the caller's console, read the result
// mapping without changing it, return nothing and catch nothing: a member of
// the wrong kind throws (std::invalid_argument or std::out_of_range) after
// whatever was already printed. Missing, null and empty members never throw.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pytext/ordered_json.hpp"
#include "term/console.hpp"

namespace tarvo_cli::platform::render {

// A mean % error below MAPE_WARN is good (green), below MAPE_BAD fair (yellow),
// else poor (red). Scores use 100 minus each.
inline constexpr double MAPE_WARN = 5.0;
inline constexpr double MAPE_BAD = 20.0;
// A shift of a cluster's mean at least this large (as a fraction) is notable (bold).
inline constexpr double k_notable_shift = 0.25;

// A neutral number cell: "-" for null, a float as "%.4g", a text as it is,
// anything else in its Python text form ("12345", "True").
std::string fmt_num(const pytext::ordered_json& value);

// A mean % error cell: two decimals between colour tags ("[green]3.00[/green]");
// "[dim]-[/dim]" for null. Throws for a value that is no number.
std::string fmt_mape(const pytext::ordered_json& value);

// A 0..100 simulation score (numeric text accepted): "[bold green]96.2[/bold green][dim] / 100[/dim]";
// "[dim]not recorded[/dim]" for null.
std::string fmt_score(const pytext::ordered_json& value);

// A sensor's minimum and maximum with one shared precision (none when both
// are whole, else two) and thousands separators; "-" for a null end.
std::pair<std::string, std::string> _fmt_bounds(const pytext::ordered_json& low, const pytext::ordered_json& high);

// A shift of a cluster's mean, as a fraction, written as a signed whole
// percent: bold from a magnitude of 0.25 on, else dim; "[dim]-[/dim]" for null.
std::string _fmt_shift(const pytext::ordered_json& value);

// Cluster identifiers as texts: whole decimal numbers first in numeric order,
// the others after them in code-point order; equal keys keep their order.
// Takes a mapping (its keys) or a list (its members' text forms).
std::vector<std::string> _sort_ids(const pytext::ordered_json& ids);

// The value of a cluster-keyed mapping under `cluster_id`, or under its
// whole-number form (" 2" and "02" find "2", the key a whole-number
// identifier gets in JSON); null when neither is a key.
const pytext::ordered_json& _lookup(const pytext::ordered_json& mapping, std::string_view cluster_id);

// The cluster's display label, unescaped; "Cluster <id>" when it has none.
std::string _cluster_label(const pytext::ordered_json& labels, std::string_view cluster_id);

struct SimTrainedOptions {
    std::string dataset_name;  // the dataset the simulator was trained from
};

// The report that closes `sim train`: success line, summary grid, the
// "Model fit by sensor" table, the poorly predicted sensors and the analyze hint.
void render_sim_trained(const term::Console& console, const pytext::ordered_json& result,
                        const SimTrainedOptions& options);

struct ClustersOptions {
    std::string dataset_name;
    std::string lens;  // "aggregate", "temporal" or "categorical"
    std::optional<std::string> categorical_variable = std::nullopt;
    bool auto_ = false;  // the cluster count was detected, not given
    bool show_bounds = false;
};

// The outcome of "cluster_create": success line, one row per labelled
// cluster, then the bounds tables or a hint that they exist.
void render_clusters(const term::Console& console, const pytext::ordered_json& result, const ClustersOptions& options);

// One table per cluster of the numeric sensors' bounds of a "cluster_create" result.
void render_cluster_bounds(const term::Console& console, const pytext::ordered_json& result);

struct ClusterSimsOptions {
    std::string use_case;  // what the simulators were trained for
};

// The outcome of "cluster_sims": the trained simulators with their scores,
// score warnings, and the clusters skipped with the reason.
void render_cluster_sims(const term::Console& console, const pytext::ordered_json& result,
                         const ClusterSimsOptions& options);

}  // namespace tarvo_cli::platform::render
