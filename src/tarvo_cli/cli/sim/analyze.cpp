/*
 * Runs sim analyze. It checks the flags, parses --episodes, resolves the dataset and simulator,
 * and starts a sim_analyze job. It then prints the result as raw JSON, a cleared notice or tables,
 * and may download one trace CSV per episode. The nameless helpers turn the job's JSON into
 * markup, and every value from the result passes through shown or term::escape so it prints as it
 * is. The export directory is checked against the compute node before the job runs, and traces are
 * fetched only after a result whose status is analyzed.
 */
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_cli/platform/compute_check.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/ml_jobs.hpp"
#include "tarvo_cli/platform/result.hpp"
#include "tarvo_cli/platform/stage_client.hpp"
#include "term/console.hpp"
#include "term/table.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::sim_commands {
namespace {

using platform::result::get;
using platform::result::list_at;
using platform::result::mapping_at;
using platform::result::mapping_or_empty;
using platform::result::required;
using platform::result::text_unless_null;

// The value as one piece of markup that prints exactly as it is.
std::string shown(const Json& value) { return term::escape(pytext::json_str(value)); }

// Each item as shown, in list order.
std::vector<std::string> shown_items(const Json& list) {
    std::vector<std::string> items;
    for (const Json& item : list) items.push_back(shown(item));
    return items;
}

// The dataset's episode count from its episode summary; absent when unknown or none.
std::optional<long long> episode_count(const Json& cycles) {
    // Only an integer count counts. A non-object, a missing or non-integer count, an unsigned
    // value above LLONG_MAX (which get<long long> could not hold), or a count of 0 or less all
    // give none; e.g. {count: 3} gives 3, and {count: 0} gives none.
    if (!cycles.is_object()) return std::nullopt;
    const auto count = cycles.find("count");
    if (count == cycles.end() || !count->is_number_integer()) return std::nullopt;
    if (count->is_number_unsigned() && count->get<std::uint64_t>() > LLONG_MAX) return std::nullopt;
    const long long value = count->get<long long>();
    return value > 0 ? std::optional(value) : std::nullopt;
}

// The analyzed episodes of an "analyzed" result, which name the exported files:
// only whole numbers from 0 on; absent, after a notice, when the result lists none.
std::optional<std::vector<long long>> analyzed_episodes(const Json& result) {
    // Each level is read only when its parent is an object; otherwise it stands as null, which
    // then fails the array check below.
    const Json& coverage = result.is_object() ? get(result, "coverage") : Json();
    const Json& analyzed = coverage.is_object() ? get(coverage, "analyzed") : Json();
    // A missing or non-array list warns and gives none; an empty array gives an empty list without
    // a notice.
    if (!analyzed.is_array()) {
        console().print("[yellow]The analysis lists no analyzed episodes, so there is nothing to export.[/yellow]");
        return std::nullopt;
    }
    std::vector<long long> episodes;
    for (const Json& item : analyzed) {
        // An index is an integer that is 0 or more and fits a long long. For example, 3 passes,
        // while -1, 2.5 and "4" are each reported and skipped, and the rest still export.
        const bool index =
            item.is_number_integer() &&
            (item.is_number_unsigned() ? item.get<std::uint64_t>() <= LLONG_MAX : item.get<long long>() >= 0);
        if (index) {
            episodes.push_back(item.get<long long>());
        } else {
            console().print("[yellow]'" + term::escape(pytext::json_dumps(item)) +
                            "' is not an episode index; not exported.[/yellow]");
        }
    }
    return episodes;
}

// The usage error names the offending piece, already stripped, and points at --episodes.
[[noreturn]] void bad_episode(std::string_view piece) {
    throw exits::UsageError{"'" + std::string(piece) + "' is not a non-negative episode index (expected e.g. 0,3,7)",
                            "--episodes"};
}

// The per-sensor table.
term::Table sensor_table(const Json& sensors) {
    // The columns are the sensor name, then six right-aligned numbers, then a dim note, with one
    // row per sensor in the object's iteration order. The mean error goes in through _fmt_mape as
    // a cell; the other numbers are formatted by _fmt_num and escaped.
    term::Table table({.title = "Rollout error by sensor", .title_justify = term::Justify::left});
    table.add_column({.header = "variable", .style = "cyan", .kind = term::ColumnKind::whole});
    for (const char* header : {"mean % error", "std %", "mae", "rmse", "r", "n"})
        table.add_column({.header = header, .justify = term::Justify::right, .kind = term::ColumnKind::whole});
    table.add_column({.header = "note", .style = "dim"});
    for (const auto& [name, value] : sensors.items()) {
        const Json& stats = mapping_or_empty(value, "a sensor's statistics");
        table.add_row(
            {term::escape(name), _fmt_mape(get(stats, "mean_error_percent")),
             term::escape(_fmt_num(get(stats, "error_std_percent"))), term::escape(_fmt_num(get(stats, "mae"))),
             term::escape(_fmt_num(get(stats, "rmse"))), term::escape(_fmt_num(get(stats, "pearson_r"))),
             term::escape(text_unless_null(get(stats, "scored_points"), "0")), term::escape(_sensor_note(stats))});
    }
    return table;
}

// The per-episode table: one column per sensor of `sensors`.
term::Table episode_table(const Json& per_episode, const Json& sensors) {
    // Sensor columns follow the keys of sensors, the same object the sensor table uses. Each row
    // looks up every key in the record's own sensors mapping, so each row's cells line up with the
    // header.
    term::Table table({.title = "Mean % error by episode", .title_justify = term::Justify::left});
    table.add_column({.header = "episode", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
    table.add_column({.header = "rows", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
    for (const auto& [name, unused] : sensors.items())
        table.add_column(
            {.header = term::escape(name), .justify = term::Justify::right, .kind = term::ColumnKind::whole});
    for (const Json& value : per_episode) {
        const Json& record = mapping_or_empty(value, "an episode's record");
        const Json& by_sensor = mapping_at(record, "sensors");
        std::vector<term::Cell> row{shown(get(record, "episode")),
                                    term::escape(text_unless_null(get(record, "n_rows"), "-"))};
        for (const auto& [name, unused] : sensors.items()) {
            const Json& entry = mapping_or_empty(get(by_sensor, name), "an episode's sensor entry");
            row.push_back(_fmt_mape(get(entry, "mean_error_percent")));
        }
        table.add_row(row);
    }
    return table;
}

// The relationship score and the table of the relationships the sim reproduces.
void render_relationships(const Json& validation) {
    // A record counts as reproduced only when its assessment is exactly reliable; e.g. 2 reliable
    // records with pair_count 5 print "2 of 5 action/sensor relationships reproduced". The table
    // is skipped when none are reproduced. The pointers into results stay valid while validation
    // lives.
    const Json& evaluation = required(validation, "evaluation");
    const Json& relationships = required(validation, "relationships");
    const Json& results = required(relationships, "results");
    const Json& pair_count = required(relationships, "pair_count");
    std::vector<const Json*> reproduced;
    for (const Json& record : results)
        if (required(record, "assessment") == "reliable") reproduced.push_back(&record);

    console().print("Score [bold]" + term::escape(text_unless_null(get(evaluation, "score_percent"), "-")) +
                    "[/bold]; " + std::to_string(reproduced.size()) + " of " + shown(pair_count) +
                    " action/sensor relationships reproduced by the sim.");
    if (reproduced.empty()) return;
    term::Table table({.title = "Reproduced relationships", .title_justify = term::Justify::left});
    for (const char* header : {"action", "sensor", "direction", "strength"}) table.add_column({.header = header});
    table.add_column({.header = "lag", .kind = term::ColumnKind::whole});
    for (const Json* record : reproduced) {
        table.add_row({shown(required(*record, "action_name")), shown(required(*record, "sensor_name")),
                       shown(required(*record, "direction")), shown(required(*record, "strength")),
                       shown(required(*record, "best_lag_steps"))});
    }
    console().print(table);
}

}  // namespace

void analyze(const AnalyzeArgs& args) {
    // The two flags conflict only when --episodes holds text, so an empty --episodes with --all
    // passes. --cached-only maps to compute none; otherwise compute is missing.
    if (args.episodes && !args.episodes->empty() && args.all_episodes)
        throw exits::UsageError{"pass --episodes or --all, not both"};
    if (args.cached_only && args.reset) throw exits::UsageError{"--cached-only can't be combined with --reset"};
    // Parsing happens before any connection, so a bad list fails early; no list means an empty
    // one.
    const std::vector<long long> episodes = _parse_episodes(args.episodes).value_or(std::vector<long long>{});
    _analyze(args.ref, args.sim, episodes,
             {.all_episodes = args.all_episodes,
              .compute = args.cached_only ? "none" : "missing",
              .reset = args.reset,
              .export_ = args.export_,
              .as_json = args.as_json});
}

// The text is split on commas and each piece stripped; empty pieces are skipped and repeats
// dropped, keeping first order, so " 3, 0,,3 ,7" gives 3, 0, 7. Only digits pass, so -1 and +5
// fail, as does a number too large for from_chars. Blank input gives none, and text with no index,
// like ",", is a usage error.
std::optional<std::vector<long long>> _parse_episodes(const OptionalText& raw) {
    if (!raw || pytext::is_blank(*raw)) return std::nullopt;
    std::vector<long long> episodes;
    std::string_view rest = *raw;
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = pytext::strip(rest.substr(0, comma));
        if (!piece.empty()) {
            long long episode = 0;
            const bool digits = piece.find_first_not_of("0123456789") == std::string_view::npos;
            // Digits beyond a long long name no episode either.
            if (!digits || std::from_chars(piece.data(), piece.data() + piece.size(), episode).ec != std::errc{})
                bad_episode(piece);
            if (std::find(episodes.begin(), episodes.end(), episode) == episodes.end()) episodes.push_back(episode);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (episodes.empty()) throw exits::UsageError{"no episode indices given", "--episodes"};
    return episodes;
}

void _analyze(const std::string& ref, const OptionalText& sim_ref, const std::vector<long long>& episodes,
              const AnalyzeOptions& options) {
    const std::string_view node_url = platform::compute_check::COMPUTE_URL;
    // connect gives the client and the organization that every later call uses.
    const auto [api, org_id] = platform::context::connect();
    const Dataset staged = platform::context::resolve_dataset(api, org_id, ref);
    const Simulator sim = _pick_ddm_sim(api, org_id, sim_ref);

    std::optional<std::filesystem::path> export_dir;
    // An export directory is set only for non-empty text, and the node check runs before the job
    // is started.
    if (options.export_ && !options.export_->empty()) {
        export_dir = *options.export_;
        // Only a node that holds the dataset can hand out its traces.
        platform::compute_check::resolve_local_dataset(node_url, api, org_id, staged.id);
    }

    std::vector<long long> chosen = episodes;
    // With --all, the list becomes 0 through count-1; a count of 4 gives 0, 1, 2, 3. An unknown or
    // zero count stops with a red failure.
    if (options.all_episodes) {
        const auto count = episode_count(staged.cycles);
        if (!count) {
            throw exits::Failure{"The dataset's episode count is unknown; run `tarvo data stats` first.",
                                 exits::Channel::red};
        }
        chosen.clear();
        for (long long episode = 0; episode < *count; ++episode) chosen.push_back(episode);
    }

    // The episodes key is sent only for a non-empty list, and reset only when it is set.
    Json params = {{"simulatorId", sim.id}, {"compute", options.compute}};
    if (!chosen.empty()) params["episodes"] = chosen;
    if (options.reset) params["reset"] = true;
    const Json result =
        platform::ml_jobs::run_job(api, org_id, "sim_analyze",
                                   {.label = "Analyzing '" + sim.name + "' against '" + staged.name + "'...",
                                    .dataset_uuid = staged.id,
                                    .params = params});

    // A result that is not an object, or has no status, leaves status null, which matches neither
    // cleared nor analyzed.
    const Json status = result.is_object() ? result.value("status", Json()) : Json();
    // JSON output takes precedence over both other forms, even for a cleared result.
    if (options.as_json) {
        // Outside text: shown exactly, never read as markup.
        console().print(pytext::json_dumps(result, 2), {.markup = false, .soft_wrap = true});
    } else if (status == "cleared") {
        console().print("Cleared the analysis of '" + term::escape(sim.name) + "' against '" +
                        term::escape(staged.name) + "'.");
    } else {
        _render_analysis(result, sim.name, staged.name);
    }

    // Export runs after any of the three outputs, including JSON, and only for status analyzed.
    if (!export_dir || status != "analyzed") return;
    const std::optional<std::vector<long long>> to_export =
        chosen.empty() ? analyzed_episodes(result) : std::optional(chosen);
    if (to_export) _export_traces(node_url, staged.id, sim.id, *to_export, *export_dir);
}

void _export_traces(std::string_view node_url, const std::string& dataset_uuid, const std::string& simulator_id,
                    const std::vector<long long>& episodes, const std::filesystem::path& export_dir) {
    // Creates any missing parent directories too; an existing directory is fine.
    std::filesystem::create_directories(export_dir);
    for (const long long episode : episodes) {
        char file_name[48];
        // Episodes get six-digit zero padding, so episode 7 writes episode_000007.csv. Longer
        // numbers are not cut, and 48 bytes hold any long long along with the fixed text.
        std::snprintf(file_name, sizeof file_name, "episode_%06lld.csv", episode);
        const std::filesystem::path destination = export_dir / file_name;
        try {
            platform::stage_client::download_analysis_trace(node_url, dataset_uuid, simulator_id, episode, destination);
        } catch (const platform::stage_client::StageClientError& refused) {
            console().print("[yellow]" + term::escape(refused.what()) + "[/yellow]");
            continue;
        }
        console().print("[dim]wrote " + term::escape(destination.string()) + "[/dim]");
    }
}

std::string _sensor_note(const Json& stats) {
    std::vector<std::string> parts;
    const Json& scored = get(stats, "scored_points");
    const Json& zero_truth = get(stats, "zero_truth_points");
    // A null or numeric zero scored count takes precedence over the zero-truth note; e.g. scored
    // 40, zero_truth 3 and clipped 0.25 give "3 zero-truth rows skipped; 25% clipped to sim
    // bounds".
    if (scored.is_null() || (scored.is_number() && scored.get<double>() == 0)) {
        parts.emplace_back("no non-zero ground truth");
    } else if (pytext::truthy(zero_truth)) {
        parts.push_back(pytext::json_str(zero_truth) + " zero-truth rows skipped");
    }
    const Json& clipped = get(stats, "clipped_fraction");
    if (pytext::truthy(clipped))
        parts.push_back(pytext::fixed(pytext::to_float(clipped) * 100, 0) + "% clipped to sim bounds");
    return pytext::join("; ", parts);
}

void _render_analysis(const Json& result, const std::string& sim_name, const std::string& dataset_name) {
    const Json& dataset = mapping_at(result, "dataset");
    const Json& coverage = mapping_at(result, "coverage");
    const Json& analyzed = list_at(coverage, "analyzed");
    const Json& computed = list_at(coverage, "computed");
    const Json& missing = list_at(coverage, "missing");
    // Only rows equal to cluster_subset adds the suffix to the header.
    const std::string subset = get(dataset, "rows") == "cluster_subset" ? " (cluster subset)" : "";

    std::string header = "Sim [bold]" + term::escape(sim_name) + "[/bold] vs dataset [bold]" +
                         term::escape(dataset_name) + "[/bold]" + subset + ": " + std::to_string(analyzed.size()) +
                         " of " + term::escape(text_unless_null(get(dataset, "n_episodes"), "?")) +
                         " episodes analyzed";
    // For example, 3 analyzed of 10 with 2 computed reads "3 of 10 episodes analyzed (2 rolled out
    // now)"; an unknown n_episodes shows ?.
    if (!computed.empty()) header += " (" + std::to_string(computed.size()) + " rolled out now)";
    console().print(header);
    if (!missing.empty()) {
        console().print("[yellow]Not analyzed yet: " + pytext::join(", ", shown_items(missing)) +
                        " (drop --cached-only)[/yellow]");
    }
    // With nothing analyzed there are no tables to draw, so the hint ends the output.
    if (analyzed.empty()) {
        console().print("[dim]Nothing analyzed yet: pass --episodes or --all.[/dim]");
        return;
    }

    // Only an explicit false has_metadata prints the note; a missing or null value does not.
    if (get(mapping_at(result, "sim"), "has_metadata") == false)
        console().print("[dim]raw models, no bound clipping[/dim]");
    const Json& sensors = mapping_at(result, "sensors");
    console().print(sensor_table(sensors));
    const Json& per_episode = list_at(result, "per_episode");
    // The episode table is drawn only when there are 1 to k_max_episode_rows records.
    if (!per_episode.empty() && per_episode.size() <= static_cast<std::size_t>(k_max_episode_rows))
        console().print(episode_table(per_episode, sensors));
    const Json& validation = get(result, "simulator_validation");
    // Relationships are drawn only for a truthy validation; each warning then follows on its own
    // dim line.
    if (pytext::truthy(validation)) render_relationships(validation);
    for (const Json& warning : list_at(result, "warnings"))
        console().print("[dim]warning: " + shown(warning) + "[/dim]");
}

}  // namespace tarvo_cli::cli::sim_commands
