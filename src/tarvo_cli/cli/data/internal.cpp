/*
 * Shared helpers for the data commands: one console, cell and episode text, the statistics table,
 * bounded number prompts, comma-list splitting, and the path from a user's reference to a finished
 * job. An analysis command goes through _run_operation, which finds the dataset with _resolve,
 * submits the named operation with _submit and passes the returned mapping to the command's
 * renderer. All prompts and printing use the single console() instance.
 */
#include "tarvo_cli/cli/data/internal.hpp"

#include <algorithm>

#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/ml_jobs.hpp"
#include "term/prompt.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::data_commands {
namespace {

const char* const k_unknown_episodes = "episodes unknown (training can't load it with these roles)";

}  // namespace

// A function-local static, built on first use, so every command prints to the same console.
const term::Console& console() {
    static const term::Console instance;
    return instance;
}

// Missing or null keys read as "?", and the dropped clause appears only when short_dropped is
// truthy. Example: count 12, short_dropped 3 and min_cycle_duration 5 give "12 episode(s) (3
// shorter than 5 rows left out)"; with short_dropped 0 it is just "12 episode(s)".
std::string _episodes(const Json& cycles) {
    if (!cycles.is_object() || cycles.empty()) return k_unknown_episodes;
    const auto text_of = [&](const char* key) {
        const auto it = cycles.find(key);
        return it == cycles.end() || it->is_null() ? std::string("?") : pytext::json_str(*it);
    };
    std::string text = text_of("count") + " episode(s)";
    const Json dropped = cycles.value("short_dropped", Json());
    if (pytext::truthy(dropped)) {
        text += " (" + pytext::json_str(dropped) + " shorter than " + text_of("min_cycle_duration") + " rows left out)";
    }
    return text;
}

// Booleans are tested before numbers, and integers are not floats, so integers fall through to
// json_str and only floats are shortened.
std::string _fmt(const Json& value) {
    if (value.is_null()) return "-";
    if (value.is_boolean()) return pytext::bool_str(value.get<bool>());
    if (value.is_number_float()) return pytext::general(value.get<double>(), 4);
    if (value.is_string()) return value.get<std::string>();
    return pytext::json_str(value);
}

// A statistic gets a column only when at least one variable's stats hold its key, in
// k_stat_headers order rather than the data's; a row lacking a shown statistic gets "-" through
// _fmt of null, and a variable that is not an object still gets a row with kind "-".
term::Table _render_table(const std::string& title, const Json& variables) {
    term::Table table({.title = term::escape(title), .title_justify = term::Justify::left, .header_style = "bold"});
    table.add_column({.header = "variable", .style = "cyan", .kind = term::ColumnKind::whole});
    table.add_column({.header = "kind"});

    const auto stats_of = [](const Json& variable) {
        return variable.is_object() && variable.contains("stats") && variable["stats"].is_object() ? variable["stats"]
                                                                                                   : Json::object();
    };
    std::vector<std::string_view> keys;
    for (const auto& [key, header] : k_stat_headers) {
        bool held = false;
        for (const auto& [name, variable] : variables.items()) held = held || stats_of(variable).contains(key);
        if (!held) continue;
        keys.push_back(key);
        table.add_column(
            {.header = std::string(header), .justify = term::Justify::right, .kind = term::ColumnKind::whole});
    }

    for (const auto& [name, variable] : variables.items()) {
        const Json kind = variable.is_object() ? variable.value("kind", Json("-")) : Json("-");
        std::vector<term::Cell> cells{term::escape(name), term::escape(pytext::json_str(kind))};
        const Json stats = stats_of(variable);
        for (const std::string_view key : keys) {
            const auto it = stats.find(key);
            cells.push_back(term::escape(_fmt(it == stats.end() ? Json() : *it)));
        }
        table.add_row(cells);
    }
    return table;
}

long long _prompt_int(std::string_view label, long long default_value, long long minimum) {
    return term::ask_int(console(), term::escape(label), default_value, {.minimum = minimum});
}

long long _prompt_int(std::string_view label, std::string_view default_text, long long minimum) {
    return term::ask_int(console(), term::escape(label), default_text, {.minimum = minimum});
}

// The lower bound 0 is exclusive, while maximum, when given, is inclusive.
double _prompt_float(std::string_view label, double default_value, std::optional<double> maximum) {
    return term::ask_float(console(), term::escape(label), default_value, {.above = 0.0, .maximum = maximum});
}

// Connecting comes first, so the dataset is looked up in this connection's organization; the
// client is then moved into the result for the job that follows.
Resolved _resolve(const std::string& ref) {
    auto [api, org_id] = platform::context::connect();
    Dataset record = platform::context::resolve_dataset(api, org_id, ref);
    return {std::move(api), std::move(org_id), std::move(record)};
}

Json _submit(const APINoCode& api, const std::string& org_id, const Dataset& dataset, const std::string& operation,
             const Submission& submission) {
    return platform::ml_jobs::run_job(
        api, org_id, operation, {.label = submission.label, .dataset_uuid = dataset.id, .params = submission.params});
}

void _run_operation(const std::string& operation, const std::string& ref, Render render,
                    const std::optional<Json>& params) {
    const Resolved resolved = _resolve(ref);
    const std::string label = "Running " + operation + " on '" + resolved.dataset.name + "'...";
    const Json result =
        _submit(resolved.api, resolved.org_id, resolved.dataset, operation, {.label = label, .params = params});
    render(result);
}

// A substring up to npos takes the rest of the text, so the last piece needs no trailing comma.
// Example: " a, b,,a ,c" yields a, b, c: the empty piece between the two commas and the second "a"
// are dropped. Empty input gives an empty list.
std::vector<std::string> _split_commas(std::string_view raw) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = raw.find(',', start);
        const std::string piece(pytext::strip(raw.substr(start, comma - start)));
        if (!piece.empty() && std::find(pieces.begin(), pieces.end(), piece) == pieces.end()) pieces.push_back(piece);
        if (comma == std::string_view::npos) return pieces;
        start = comma + 1;
    }
}

}  // namespace tarvo_cli::cli::data_commands
