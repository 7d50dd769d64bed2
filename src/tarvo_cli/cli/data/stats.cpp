#include "tarvo_cli/cli/data/internal.hpp"

#include "pytext/json.hpp"
#include "tarvo_cli/platform/result.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::data_commands {
namespace {

// Result mappings are read the way their producer expects (platform/result).
using namespace platform::result;
using term::escape;

}  // namespace

void stats(const std::string& ref, const std::optional<std::string>& metrics) {
    // Metric names go to the node as typed; it knows which it computes.
    std::optional<Json> params;
    if (metrics && !metrics->empty()) params = Json{{"metrics", _split_commas(*metrics)}};
    _run_operation("stats", ref, _render_stats, params);
}

void _render_stats(const Json& result) {
    const std::string source = pytext::truthy(get(result, "cached")) ? "cache" : "computed";
    console().print("[dim]Rows: " + escape(text_unless_null(get(result, "row_count"), "?")) + "  ·  " +
                    escape(_episodes(get(result, "cycles"))) + "  ·  source: " + source + "[/dim]");
    const Json& sensors = mapping_at(result, "sensors");
    const Json& actions = mapping_at(result, "actions");
    if (!sensors.empty()) console().print(_render_table("Sensors", sensors));
    if (!actions.empty()) console().print(_render_table("Actions", actions));
    if (sensors.empty() && actions.empty())
        console().print("[yellow]No sensor or action variables to report.[/yellow]");
}

}  // namespace tarvo_cli::cli::data_commands
