/*
 * Implements `data split`. The flags become a single action request: add rules, remove rules, list
 * them, or apply under a name. The dataset reference is then resolved, and a "split_episodes" job
 * is submitted through run_named_job. The answer is shown either as a one-line summary of an
 * applied split, or as a report of added and removed rules, the current rule list and whether the
 * split dataset is up to date.
 */
#include "tarvo_cli/cli/data/internal.hpp"

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "pytext/shlex.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/platform/ml_jobs.hpp"
#include "tarvo_cli/platform/result.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::data_commands {
namespace {

// Result mappings are read the way their producer expects (platform/result).
using namespace platform::result;
using term::escape;

// The answer's "created" flag picks the headline: "Split 'source' into 'name'" when true,
// otherwise "Updated 'name' from 'source'". The seams added, episodes and row count follow on the
// same line.
void print_applied(const Json& answer, const std::string& source, const Json& made) {
    const std::string split_name = escape(pytext::json_str(required(made, "name")));
    const std::string head = pytext::truthy(get(answer, "created"))
                                 ? "[green]Split[/green] '" + escape(source) + "' into '" + split_name + "'"
                                 : "[green]Updated[/green] '" + split_name + "' from '" + escape(source) + "'";
    const Json& written = mapping_or_empty(required(answer, "dataset"), "dataset");
    console().print(head + ": " + escape(pytext::json_str(required(answer, "seams_added"))) + " seam(s) added, " +
                    escape(_episodes(get(written, "cycles"))) + ", " +
                    escape(pytext::json_str(required(answer, "row_count"))) + " row(s).");
}

}  // namespace

void split(const SplitArgs& args) {
    _split(args.ref, args.when.value_or(std::vector<std::string>{}), args.remove.value_or(std::vector<long long>{}),
           args.list_rules, args.name);
}

// Each flag that is set adds one candidate action. More than one is a usage error, and none means
// a plain apply. For example, --when together with --list gives two candidates and throws, while
// --name alone gives an apply carrying that name.
Json _split_action(const std::vector<std::string>& when, const std::vector<long long>& remove, bool list_rules,
                   const OptionalText& name) {
    std::vector<Json> chosen;
    if (!when.empty()) chosen.push_back({{"action", "add"}, {"rules", when}});
    if (!remove.empty()) chosen.push_back({{"action", "remove"}, {"numbers", remove}});
    if (list_rules) chosen.push_back({{"action", "list"}});
    // An empty name counts as absent, so it falls through to the unnamed apply.
    if (name && !name->empty()) chosen.push_back({{"action", "apply"}, {"name", *name}});
    if (chosen.size() > 1) throw exits::UsageError{"Use one of --when, --remove, --list or --name at a time."};
    return chosen.empty() ? Json{{"action", "apply"}} : chosen.front();
}

void _split(const std::string& ref, const std::vector<std::string>& when, const std::vector<long long>& remove,
            bool list_rules, const OptionalText& name) {
    // Settled before anything is contacted.
    const Json base = _split_action(when, remove, list_rules, name);
    const Resolved resolved = _resolve(ref);
    // run_named_job calls this with a candidate name. Each call copies the base action, so every
    // attempt starts from the same request. A non-empty candidate replaces the name in that copy.
    const auto run = [&](const std::optional<std::string>& candidate) {
        Json params = base;
        if (candidate && !candidate->empty()) params["name"] = *candidate;
        return _submit(resolved.api, resolved.org_id, resolved.dataset, "split_episodes",
                       {.label = "Running split on '" + resolved.dataset.name + "'...", .params = std::move(params)});
    };
    const Json answer = platform::ml_jobs::run_named_job(run, name, "Split dataset name");
    _render_split(answer, resolved.dataset.name, remove, list_rules);
}

void _render_split(const Json& answer, const std::string& dataset_name, const std::vector<long long>& removed,
                   bool list_rules) {
    const std::string source = escape(dataset_name);
    // The commands it suggests, as the shell must read them; kept whole on one line for copying.
    const std::string split_command = "tarvo data split " + escape(pytext::shlex_quote(dataset_name));
    const Json& rules = list_at(answer, "rules");
    const Json& made = mapping_at(answer, "split_dataset");
    // An applied answer gets only the summary line, and the rule report below is skipped.
    if (get(answer, "status") == "applied") {
        print_applied(answer, dataset_name, made);
        return;
    }
    // Only rules that carry bounds are announced as added. Rules without bounds are skipped here
    // but are still listed further down.
    for (const Json& value : rules) {
        const Json& rule = mapping_or_empty(value, "rules");
        const Json& bounds = get(rule, "bounds");
        if (bounds.is_null()) continue;
        console().print("Added rule " + escape(pytext::json_str(required(rule, "number"))) + " to '" + source +
                        "': marks " + escape(pytext::json_str(bounds)) + " bound(s).");
    }
    // The removed numbers come from the flags, not from the answer, so they are echoed as the user
    // gave them.
    if (!removed.empty()) {
        std::vector<std::string> numbers;
        for (const long long number : removed) numbers.push_back(std::to_string(number));
        console().print("Removed rule " + pytext::join(", ", numbers) + " from '" + source + "'.");
    }
    // With no rules there is nothing to list or apply, so a hint to add one ends the output.
    if (rules.empty()) {
        console().print("No split rules on '" + source + "'. Add one with: " + split_command + " --when '<rule>'",
                        {.soft_wrap = true});
        return;
    }
    if (list_rules) console().print("Split rules on '" + source + "':");
    for (const Json& value : rules) {
        const Json& rule = mapping_or_empty(value, "rules");
        // Rules hold brackets and quotes: printed exactly as typed, on one line.
        console().print(
            "  " + pytext::json_str(required(rule, "number")) + ". " + pytext::json_str(required(rule, "rule")),
            {.markup = false, .soft_wrap = true});
    }
    // An empty split_dataset mapping means nothing has been written yet. A truthy up_to_date
    // prints its name. Anything else asks the user to rerun split_command.
    if (made.empty()) {
        console().print("Run `" + split_command + "` to write the split dataset.", {.soft_wrap = true});
    } else if (pytext::truthy(get(made, "up_to_date"))) {
        console().print("Split dataset: '" + escape(pytext::json_str(required(made, "name"))) + "' (up to date)");
    } else {
        console().print("'" + escape(pytext::json_str(required(made, "name"))) + "' is out of date. Run `" +
                            split_command + "` to update it.",
                        {.soft_wrap = true});
    }
}

}  // namespace tarvo_cli::cli::data_commands
