/*
 * Turns the result mappings of ML jobs into marked-up console output. It renders three reports: a
 * trained simulator's score and fit per sensor, a clustering's table of clusters with optional
 * sensor bounds per cluster, and the sims trained per cluster alongside the clusters that were
 * skipped. Cluster ids are ordered by _sort_ids, which puts whole numbers first by value and then
 * other text. They are found with _lookup, which tries the id as given and then its integer form.
 * The fmt_ helpers show a null value as a dash or a dim placeholder. Names and labels taken from
 * the result are escaped before they enter markup.
 */
#include "tarvo_cli/platform/render.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <unordered_set>

#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/platform/result.hpp"
#include "term/box.hpp"
#include "term/padding.hpp"
#include "term/table.hpp"
#include "term/text.hpp"

namespace tarvo_cli::platform::render {
namespace {

using Json = pytext::ordered_json;

using result::get;
using result::kind;
using result::list_at;
using result::mapping_at;
using result::mapping_or_empty;
using result::text_or;

// Only integer JSON values count; a float such as 3.0 does not.
bool is_whole_number(const Json& value) { return value.is_number_integer() || value.is_number_unsigned(); }

// A value used as a number in arithmetic: numbers and booleans only, never text.
double arithmetic_value(const Json& value, std::string_view what) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    // Text such as "12" throws rather than being parsed, and the message names the value's kind.
    throw std::invalid_argument(std::string(what) + " should be a number, not " + kind(value));
}

// The names of `preferred` that are keys of `mapping`, in that order (repeats
// kept), then the other keys of `mapping` in its own order.
std::vector<std::string> row_order(const Json& preferred, const Json& mapping) {
    std::vector<std::string> order;
    std::unordered_set<std::string> listed;
    for (const Json& name : preferred) {
        if (!name.is_string()) continue;  // only text can be a key
        const std::string& text = name.get_ref<const std::string&>();
        // Each text name is recorded, even one the mapping lacks, so a mapping key it names is
        // never appended a second time below.
        listed.insert(text);
        // For example, preferred ["b","a","b"] with mapping keys a, c, b gives the order b, a, b,
        // c.
        if (mapping.contains(text)) order.push_back(text);
    }
    for (const auto& [key, value] : mapping.items())
        if (!listed.contains(key)) order.push_back(key);
    return order;
}

term::Table report_table(term::TableOptions options) {
    // Every report table gets bold headers and the header-rule box, replacing whatever the caller
    // set for these.
    options.header_style = "bold";
    options.box = &term::k_box_header_rule;
    return term::Table(std::move(options));
}

// Sort key of a cluster id: numeric keys compare by sign and then by digit string, so ids beyond
// 64 bits still order by value. text keeps the original id for output.
struct SortKey {
    bool numeric = false;
    bool negative = false;
    std::string magnitude;  // digits without leading zeros, when numeric
    std::string text;
};

SortKey sort_key(std::string text) {
    SortKey key;
    // When int_text reads the text as a whole number, its result supplies the sign and the digits.
    if (const auto whole = pytext::int_text(text)) {
        key.numeric = true;
        key.negative = whole->front() == '-';
        key.magnitude = key.negative ? whole->substr(1) : *whole;
    }
    key.text = std::move(text);
    return key;
}

// Whole numbers of any size compared by their digits.
bool before(const SortKey& a, const SortKey& b) {
    // Numeric keys come before every non-numeric key.
    if (a.numeric != b.numeric) return a.numeric;
    // Non-numeric keys compare by their bytes.
    if (!a.numeric) return a.text < b.text;
    // Negative numbers come before non-negative ones.
    if (a.negative != b.negative) return a.negative;
    const auto smaller_magnitude = [](const std::string& x, const std::string& y) {
        // Without leading zeros, a longer digit string is the larger number, and equal lengths
        // compare digit by digit, so "9" comes before "10".
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    };
    // Among negatives the larger magnitude comes first, so -10 sorts before -9. Overall,
    // ["10","2","b","-3"] sorts as -3, 2, 10, b.
    return a.negative ? smaller_magnitude(b.magnitude, a.magnitude) : smaller_magnitude(a.magnitude, b.magnitude);
}

// A size with its share of all rows: "1,234 [dim] 25%[/dim]".
std::string rows_cell(const Json& count, std::int64_t total_rows) {
    // A missing count shows as a dim dash, with no share.
    if (count.is_null()) return "[dim]-[/dim]";
    std::string cell = pytext::grouped(pytext::to_int(count));
    // A zero total leaves the share out instead of dividing by zero.
    if (total_rows != 0) {
        // The share is count divided by total as a whole percent: 250 of 1000 gives 25%.
        std::string share =
            pytext::percent(arithmetic_value(count, "a cluster size") / static_cast<double>(total_rows), 0);
        // Left-padded to four characters so that " 5%" and "100%" line up in the column.
        if (share.size() < 4) share.insert(0, 4 - share.size(), ' ');
        cell += " [dim]" + share + "[/dim]";
    }
    return cell;
}

std::int64_t sum_of_sizes(const Json& sizes) {
    std::int64_t total = 0;
    // Only the values are added; the keys are cluster ids. An overflowing sum becomes out_of_range
    // instead of wrapping.
    for (const auto& [key, value] : sizes.items())
        if (__builtin_add_overflow(total, pytext::to_int(value), &total))
            throw std::out_of_range("the cluster sizes add up to more than 64 bits hold");
    return total;
}

// An entry's cluster identifier in its text form; the builder always sets it.
std::string cluster_id_text(const Json& entry) {
    const Json& id = get(entry, "cluster_id");
    // A null id shows as "?".
    return id.is_null() ? "?" : pytext::json_str(id);
}

// Without a usable label the default is "Cluster " plus the id, for example "Cluster 3".
std::string entry_label(const Json& entry) { return text_or(get(entry, "label"), "Cluster " + cluster_id_text(entry)); }

}  // namespace

std::string fmt_num(const Json& value) {
    if (value.is_null()) return "-";
    // Floats are cut to four digits in general form; integers, text and other values are shown by
    // json_str as they are.
    if (value.is_number_float()) return pytext::general(value.get<double>(), 4);
    return pytext::json_str(value);
}

std::string fmt_mape(const Json& value) {
    if (value.is_null()) return "[dim]-[/dim]";
    const double mape = arithmetic_value(value, "a mean % error");
    // An error below MAPE_WARN is green, below MAPE_BAD yellow, and anything else red.
    const char* colour = mape < MAPE_WARN ? "green" : mape < MAPE_BAD ? "yellow" : "red";
    return std::string("[") + colour + "]" + pytext::fixed(mape, 2) + "[/" + colour + "]";
}

std::string fmt_score(const Json& value) {
    if (value.is_null()) return "[dim]not recorded[/dim]";
    const double score = pytext::to_float(value);
    // The score bands mirror the error bands: at least 100 minus MAPE_WARN is green, and at least
    // 100 minus MAPE_BAD is yellow.
    const std::string colour = score >= 100 - MAPE_WARN ? "green" : score >= 100 - MAPE_BAD ? "yellow" : "red";
    return "[bold " + colour + "]" + pytext::fixed(score, 1) + "[/bold " + colour + "][dim] / 100[/dim]";
}

std::pair<std::string, std::string> _fmt_bounds(const Json& low, const Json& high) {
    const std::optional<double> lo = low.is_null() ? std::nullopt : std::optional(pytext::to_float(low));
    const std::optional<double> hi = high.is_null() ? std::nullopt : std::optional(pytext::to_float(high));
    // A missing end counts as whole, so it never forces decimals on the other end.
    const auto whole = [](const std::optional<double>& end) {
        return !end || (std::isfinite(*end) && *end == std::trunc(*end));
    };
    // Both ends share one precision: bounds 1 and 2.5 show as 1.00 and 2.50, while 1 and 2 show as
    // 1 and 2.
    const int decimals = whole(lo) && whole(hi) ? 0 : 2;
    const auto text = [decimals](const std::optional<double>& end) {
        return end ? pytext::grouped_fixed(*end, decimals) : std::string("-");
    };
    return {text(lo), text(hi)};
}

std::string _fmt_shift(const Json& value) {
    if (value.is_null()) return "[dim]-[/dim]";
    const double shift = pytext::to_float(value);
    // The fraction is shown as a signed whole percent, so 0.25 gives +25%.
    const std::string text = pytext::signed_fixed(100 * shift, 0) + "%";
    // A shift of at least k_notable_shift in either direction is bold; smaller shifts are dim.
    return std::abs(shift) >= k_notable_shift ? "[bold]" + text + "[/bold]" : "[dim]" + text + "[/dim]";
}

std::vector<std::string> _sort_ids(const Json& ids) {
    std::vector<SortKey> keys;
    // For a mapping the keys are the ids; for a list each element is used in its text form.
    if (ids.is_object()) {
        for (const auto& [key, value] : ids.items()) keys.push_back(sort_key(key));
    } else if (ids.is_array()) {
        for (const Json& id : ids) keys.push_back(sort_key(pytext::json_str(id)));
    } else {
        // Any other kind of value throws instead of rendering an empty table.
        throw std::invalid_argument("cluster identifiers should come as a list or a mapping, not " + kind(ids));
    }
    // stable_sort keeps the input order of keys that before ranks equal.
    std::stable_sort(keys.begin(), keys.end(), before);
    std::vector<std::string> out;
    out.reserve(keys.size());
    // The original id text is returned, not the digits used for sorting.
    for (SortKey& key : keys) out.push_back(std::move(key.text));
    return out;
}

const Json& _lookup(const Json& mapping, std::string_view cluster_id) {
    // The id as given is tried first, then its integer form from int_text, so the other maps can
    // still match a key written differently from the sorted id.
    if (const Json* value = result::find(mapping, cluster_id)) return *value;
    if (const auto whole = pytext::int_text(cluster_id)) return get(mapping, *whole);
    return get(mapping, cluster_id);  // null: the key is missing
}

std::string _cluster_label(const Json& labels, std::string_view cluster_id) {
    // Without a label the cluster is called "Cluster " plus its id.
    return text_or(_lookup(labels, cluster_id), "Cluster " + std::string(cluster_id));
}

void render_sim_trained(const term::Console& console, const Json& result, const SimTrainedOptions& options) {
    // A missing name shows as "?".
    const std::string name = text_or(get(result, "name"), "?");
    // Escaped once here and reused in the closing hint.
    const std::string dataset_name = term::escape(options.dataset_name);
    console.print("[green]✓[/green] Trained sim [bold]" + term::escape(name) + "[/bold] from [bold]" + dataset_name +
                  "[/bold]");

    term::Table summary = term::Table::grid({0, 2});
    summary.add_column({.style = "dim"});
    summary.add_column({});
    summary.add_row({"simulation score", fmt_score(get(result, "simulation_score"))});
    // A truthy score error gets its own yellow row under the score.
    if (const Json& error = get(result, "simulation_score_error"); pytext::truthy(error))
        summary.add_row({"", "[yellow]" + term::escape(pytext::json_str(error)) + "[/yellow]"});
    const Json& sensors = list_at(result, "sensor_variables");
    const Json& actions = list_at(result, "action_variables");
    // The row appears when either list has entries; 3 sensors and no actions gives "3 sensor(s), 0
    // action(s)".
    if (!sensors.empty() || !actions.empty())
        summary.add_row({"variables", std::to_string(sensors.size()) + " sensor(s), " + std::to_string(actions.size()) +
                                          " action(s)"});
    console.print(term::Padded(summary, {0, 0, 0, 2}, false));

    const Json& metrics = mapping_at(result, "metrics_by_variable");
    if (!metrics.empty()) {
        term::Table table = report_table({.title = "Model fit by sensor", .title_justify = term::Justify::left});
        table.add_column({.header = "sensor", .style = "cyan", .kind = term::ColumnKind::whole});
        table.add_column({.header = "mean % error", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
        table.add_column({.header = "mae", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
        table.add_column({.header = "rmse", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
        table.add_column({.header = "r", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
        std::vector<std::string> poor;
        // Rows follow the order of the result's sensor list, then any sensors found only in
        // metrics.
        for (const std::string& sensor : row_order(sensors, metrics)) {
            const Json& stats = mapping_at(metrics, sensor);
            const Json& mape = get(stats, "mape");
            table.add_row({term::escape(sensor), fmt_mape(mape), fmt_num(get(stats, "mae")),
                           fmt_num(get(stats, "rmse")), fmt_num(get(stats, "r_squared_predictions"))});
            // Sensors at or above MAPE_BAD are collected for the warning line; a null error never
            // counts.
            if (!mape.is_null() && arithmetic_value(mape, "a mean % error") >= MAPE_BAD)
                poor.push_back(term::escape(sensor));
        }
        console.print("");
        console.print(table);
        if (!poor.empty())
            console.print("[yellow]" + std::to_string(poor.size()) + " sensor(s) predicted poorly (≥" +
                          pytext::fixed(MAPE_BAD, 0) + "% error):[/yellow] " + pytext::join(", ", poor));
    }

    // The hint names the dataset and the sim with the same escaped texts as the headline.
    console.print("[dim]Run `tarvo sim analyze " + dataset_name + " --sim " + term::escape(name) +
                  " --episodes 0` to compare its rollout with the data, episode by episode.[/dim]");
}

void render_clusters(const term::Console& console, const Json& result, const ClustersOptions& options) {
    const Json& summary = mapping_at(result, "summary");
    const Json& labels = mapping_at(result, "cluster_labels");
    const Json& descriptions = mapping_at(result, "cluster_descriptions");
    const Json& sizes = mapping_at(summary, "cluster_sizes");
    // Only a missing count falls back; a present one is shown as it is.
    const std::string n =
        summary.contains("n_clusters") ? pytext::json_str(get(summary, "n_clusters")) : std::to_string(labels.size());

    std::string lens_text = options.lens + " lens";
    // An empty categorical variable is treated like none.
    if (options.categorical_variable && !options.categorical_variable->empty())
        lens_text += " on " + *options.categorical_variable;
    if (options.auto_) lens_text += ", auto-detected count";
    console.print("[green]✓[/green] Clustered [bold]" + term::escape(options.dataset_name) + "[/bold] into [bold]" +
                  term::escape(n) + "[/bold] clusters [dim](" + term::escape(lens_text) + ")[/dim]");

    // Rows come from the label keys only, so a cluster that has a size but no label gets no row.
    const std::vector<std::string> ids = _sort_ids(labels);
    // With no sizes there is no total, and the rows column is left out as well.
    const std::int64_t total_rows = sizes.empty() ? 0 : sum_of_sizes(sizes);

    term::Table table = report_table({});
    table.add_column({.header = "#", .justify = term::Justify::right, .style = "dim", .kind = term::ColumnKind::whole});
    table.add_column({.header = "cluster", .style = "bold cyan", .overflow = term::Overflow::fold});
    if (!sizes.empty())
        table.add_column({.header = "rows", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
    table.add_column({.header = "description", .overflow = term::Overflow::fold});
    for (const std::string& cluster_id : ids) {
        std::vector<term::Cell> row{term::escape(cluster_id), term::escape(_cluster_label(labels, cluster_id))};
        // Sizes and descriptions go through _lookup, so their keys may be written differently from
        // the label key.
        if (!sizes.empty()) row.push_back(rows_cell(_lookup(sizes, cluster_id), total_rows));
        // A missing description leaves an empty dim cell.
        row.push_back("[dim]" + term::escape(text_or(_lookup(descriptions, cluster_id), "")) + "[/dim]");
        table.add_row(row);
    }
    console.print(table);

    if (options.show_bounds)
        render_cluster_bounds(console, result);
    else
        console.print("[dim]Pass --bounds to see each cluster's numeric sensor ranges.[/dim]");
}

void render_cluster_bounds(const term::Console& console, const Json& result) {
    const Json& artifact = mapping_at(result, "artifact");
    const Json& clustering = mapping_at(artifact, "clustering");
    const Json& results = mapping_at(clustering, "results");
    const Json& boundaries = mapping_at(results, "multidimensional_boundaries");
    const Json& top_labels = get(result, "cluster_labels");
    // Top-level labels are used when truthy; otherwise the clustering results' own labels are
    // used.
    const Json& labels =
        pytext::truthy(top_labels) ? mapping_at(result, "cluster_labels") : mapping_at(results, "cluster_labels");

    // With no boundaries, one notice is printed and no tables.
    if (boundaries.empty()) {
        console.print(
            "[yellow]No numeric bounds were recorded for this clustering (it has no continuous "
            "sensors).[/yellow]");
        return;
    }

    std::map<std::string, std::vector<std::string>> group_values;
    // Inverts the value-to-cluster mapping into cluster-to-values, keyed by the id's text so that
    // it matches the boundary ids sorted below.
    for (const auto& [value, cluster_id] : mapping_at(results, "mapping_group_variable_to_cluster").items())
        group_values[pytext::json_str(cluster_id)].push_back(value);
    const std::string group_column = text_or(get(artifact, "categorical_variable"), "group");
    const Json& sensor_order = list_at(artifact, "sensor_variables");

    for (const std::string& cluster_id : _sort_ids(boundaries)) {
        const Json& bounds = mapping_or_empty(_lookup(boundaries, cluster_id), cluster_id);
        std::string caption;
        if (const auto it = group_values.find(cluster_id); it != group_values.end()) {
            // A copy is sorted, so group_values is left unchanged.
            std::vector<std::string> values = it->second;
            std::sort(values.begin(), values.end());  // UTF-8 byte order is code-point order
            // For example, group values west and east with column region give the caption "region
            // = east, west".
            caption = term::escape(group_column + " = " + pytext::join(", ", values));
        }
        term::Table table = report_table({.title = "[dim]" + term::escape(cluster_id) + "[/dim] [bold cyan]" +
                                                   term::escape(_cluster_label(labels, cluster_id)) + "[/bold cyan]",
                                          .title_justify = term::Justify::left,
                                          .caption = caption,
                                          .caption_justify = term::Justify::left});
        table.add_column({.header = "sensor", .style = "cyan", .kind = term::ColumnKind::whole});
        table.add_column({.header = "min", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
        table.add_column({.header = "max", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
        table.add_column({.header = "mean vs all", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
        // Sensors follow the artifact's sensor list, then any that only these bounds contain.
        for (const std::string& sensor : row_order(sensor_order, bounds)) {
            const Json& entry = mapping_at(bounds, sensor);
            const auto [low, high] = _fmt_bounds(get(entry, "min"), get(entry, "max"));
            // relative_importance fills the "mean vs all" column as a signed percent.
            table.add_row({term::escape(sensor), low, high, _fmt_shift(get(entry, "relative_importance"))});
        }
        console.print("");
        console.print(table);
    }
}

void render_cluster_sims(const term::Console& console, const Json& result, const ClusterSimsOptions& options) {
    const Json& sims = list_at(result, "sims");
    const Json& skipped = list_at(result, "skipped");
    const std::string use_case = term::escape(options.use_case);

    if (!sims.empty()) {
        std::string line = "[green]✓[/green] Trained [bold]" + std::to_string(sims.size()) +
                           "[/bold] sim(s) for [bold]" + use_case + "[/bold]";
        if (!skipped.empty()) line += ", skipped [bold]" + std::to_string(skipped.size()) + "[/bold] cluster(s)";
        console.print(line);
    } else {
        // With no sims and no skipped entries this still prints "all 0 cluster(s) were skipped".
        console.print("[red]✗[/red] No sims trained for [bold]" + use_case + "[/bold]; all " +
                      std::to_string(skipped.size()) + " cluster(s) were skipped");
    }

    if (!sims.empty()) {
        term::Table table = report_table({});
        table.add_column(
            {.header = "#", .justify = term::Justify::right, .style = "dim", .kind = term::ColumnKind::whole});
        table.add_column({.header = "cluster", .style = "bold cyan", .overflow = term::Overflow::fold});
        table.add_column({.header = "sim", .overflow = term::Overflow::fold});
        table.add_column({.header = "rows", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
        table.add_column({.header = "sim score", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
        for (const Json& entry : sims) {
            const Json& n_rows = get(entry, "n_rows");
            // Integer row counts are grouped from their text, so every digit is kept; other values
            // go through fmt_num.
            table.add_row(
                {term::escape(cluster_id_text(entry)), term::escape(entry_label(entry)),
                 term::escape(text_or(get(entry, "sim_name"), "")),
                 is_whole_number(n_rows) ? pytext::group_thousands(pytext::json_str(n_rows)) : fmt_num(n_rows),
                 fmt_score(get(entry, "simulation_score"))});
        }
        console.print(table);
        // Score errors are printed after the table, one line for each sim that has one.
        for (const Json& entry : sims) {
            const Json& error = get(entry, "simulation_score_error");
            if (!pytext::truthy(error)) continue;
            // A truthy error that is not text throws invalid_argument instead of being printed.
            if (!error.is_string())
                throw std::invalid_argument("\"simulation_score_error\" should be a text, not " + kind(error));
            console.print("  [yellow]" + term::escape(text_or(get(entry, "sim_name"), "")) + ": " +
                          term::escape(error.get_ref<const std::string&>()) + "[/yellow]");
        }
    }

    if (!skipped.empty()) {
        term::Table table =
            report_table({.title = "Skipped", .title_justify = term::Justify::left, .title_style = "yellow"});
        table.add_column(
            {.header = "#", .justify = term::Justify::right, .style = "dim", .kind = term::ColumnKind::whole});
        table.add_column({.header = "cluster", .style = "cyan", .overflow = term::Overflow::fold});
        table.add_column({.header = "reason", .style = "dim", .overflow = term::Overflow::fold});
        // Each skipped cluster gets its id, its label and the reason, with an empty reason when
        // none is given.
        for (const Json& entry : skipped)
            table.add_row({term::escape(cluster_id_text(entry)), term::escape(entry_label(entry)),
                           term::escape(text_or(get(entry, "reason"), ""))});
        console.print(table);
    }
}

}  // namespace tarvo_cli::platform::render
