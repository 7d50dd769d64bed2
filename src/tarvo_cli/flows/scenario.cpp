/*
 * Interactive publishing and editing of a project's scenarios: a name, a simulator of the
 * organization and a list of conditions, each a variable with a fixed value or a min/max range.
 * Both publish and edit load the organization's simulators and stop when there are none, then ask
 * for the name, the simulator and the conditions in that order; edit starts every question from
 * the scenario's current values. ask_conditions is a menu loop over a JSON array that adds,
 * changes or removes entries until the finish action is chosen. Leaving any menu without a choice
 * throws exits::Abort, so nothing is saved.
 */
#include "tarvo_cli/flows/scenario.hpp"

#include <algorithm>
#include <cmath>

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "pytext/str.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_api/services/organizations.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "term/menu.hpp"
#include "term/prompt.hpp"
#include "term/text.hpp"

namespace tarvo_cli::flows::scenario {
namespace {

using tarvo_api::contract::records::Scenario;
using tarvo_api::contract::records::Simulator;

// These labels are also the values compared once a menu answers. The finish label is compared
// first, so a finish label equal to one of these would hide that action.
constexpr const char* k_add = "Add a condition";
constexpr const char* k_change = "Change a condition";
constexpr const char* k_remove = "Remove a condition";

// A menu that must be answered: leaving it without a choice gives up.
std::size_t choose(const term::Console& console, const std::vector<std::string>& options, const std::string& title,
                   std::size_t cursor = 0) {
    const auto chosen =
        term::select(console, options, {.title = "[bold]" + term::escape(title) + "[/bold]", .cursor = cursor});
    // The Abort travels out of publish or edit before any platform write.
    if (!chosen) throw exits::Abort{};
    return *chosen;
}

// A text that is not blank, trimmed; Enter alone takes `current` when there is one.
std::string ask_filled(const term::Console& console, const std::string& question,
                       const std::optional<std::string>& current = std::nullopt) {
    for (;;) {
        // Answers of only whitespace repeat the question.
        std::string answer(pytext::strip(term::ask_text(console, question, current)));
        if (!answer.empty()) return answer;
    }
}

// Only JSON numbers count: a string "3" or a missing key gives nullopt.
std::optional<double> number(const Json& condition, const char* key) {
    if (!condition.is_object() || !condition.contains(key) || !condition[key].is_number()) return std::nullopt;
    return condition[key].get<double>();
}

// A range needs both bounds to be numbers; one bound alone is not a range.
bool is_range(const Json& condition) { return number(condition, "min") && number(condition, "max"); }

std::string variable(const Json& condition) {
    if (!condition.is_object() || !condition.contains("variable") || !condition["variable"].is_string()) return {};
    return condition["variable"].get<std::string>();
}

// A whole number keeps its form in the saved JSON; others are floats.
Json number_json(double x) {
    // 3.0 is saved as 3, -2.0 as -2, and 2.5 stays a float. Magnitudes of 1e15 and above stay
    // floats, so the cast to long long cannot overflow.
    if (std::abs(x) < 1e15 && x == std::trunc(x)) return static_cast<long long>(x);
    return x;
}

std::string number_text(const Json& value) {
    // Floats go through float_str and integers are dumped as they are, so a saved 3 shows as "3".
    return value.is_number_float() ? pytext::float_str(value.get<double>()) : value.dump();
}

std::vector<std::string> condition_labels(const Json& conditions) {
    std::vector<std::string> labels;
    for (const Json& condition : conditions) labels.push_back(condition_label(condition));
    return labels;
}

// The id of the simulator chosen, starting on `current`. A current simulator that the
// organization no longer has is offered first, to keep.
std::string ask_simulator(const term::Console& console, const std::vector<Simulator>& sims,
                          const std::string& current = {}) {
    std::vector<std::string> labels;
    const auto found = std::find_if(sims.begin(), sims.end(), [&](const Simulator& sim) { return sim.id == current; });
    // For current "s9" with simulators s1 and s2, keep is true and the labels are "Keep s9", then
    // s1 and s2.
    const bool keep = !current.empty() && found == sims.end();
    if (keep) labels.push_back("Keep " + current);
    for (const Simulator& sim : sims) labels.push_back(tarvo_api::services::organizations::label(sim.name, sim.id));
    // The cursor starts on the current simulator when it is listed; otherwise it starts on the
    // first line, which is the Keep line when there is one.
    const std::size_t cursor = found == sims.end() ? 0 : static_cast<std::size_t>(found - sims.begin());
    const std::size_t chosen = choose(console, labels, "Which simulator does the scenario run on?", cursor);
    // With a Keep line every choice is shifted by one: 0 keeps the current id, and k picks
    // sims[k-1].
    if (keep) return chosen == 0 ? current : sims[chosen - 1].id;
    return sims[chosen].id;
}

std::vector<Simulator> organization_simulators(const tarvo_api::nocode::APINoCode& api,
                                               const std::string& organization_id) {
    std::vector<Simulator> sims = api.sims.list(organization_id);
    // With no simulator there is nothing to choose, so the flow ends with a failure before any
    // question.
    if (sims.empty()) {
        throw exits::Failure{"The organization has no simulator yet: publish one with `tarvo sim publish` first.",
                             exits::Channel::red};
    }
    return sims;
}

}  // namespace

std::string simulator_label(const std::string& simulator_id, const std::vector<Simulator>& simulators) {
    const auto found = std::find_if(simulators.begin(), simulators.end(),
                                    [&](const Simulator& sim) { return sim.id == simulator_id; });
    // Falls back to the id when the simulator is unknown or has no name.
    if (found == simulators.end() || found->name.empty()) return simulator_id;
    return found->name;
}

std::string condition_label(const Json& condition) {
    const std::string name = variable(condition);
    // A named range comes first, then a named fixed value: {"variable":"speed","min":1,"max":2.5}
    // gives "speed from 1 to 2.5". Anything else, such as a condition without a variable, is shown
    // as its JSON.
    if (!name.empty() && is_range(condition)) {
        return name + " from " + number_text(condition["min"]) + " to " + number_text(condition["max"]);
    }
    if (!name.empty() && number(condition, "value")) return name + " = " + number_text(condition["value"]);
    return pytext::json_dumps(condition);
}

Json ask_condition(const term::Console& console, const Json& current) {
    const std::string known = variable(current);
    // The condition is built fresh, so on a change any keys of `current` that are not asked for
    // are dropped; the current variable name is offered as the default.
    Json condition = {{"variable", ask_filled(console, "Variable",
                                              known.empty() ? std::nullopt : std::optional<std::string>(known))}};
    const std::size_t kind =
        choose(console, {"A fixed value", "A range of values"},
               "What does " + condition["variable"].get<std::string>() + " take?", is_range(current) ? 1 : 0);
    if (kind == 0) {
        condition["value"] = number_json(term::ask_float(console, "Value", number(current, "value").value_or(0)));
        return condition;
    }
    const double minimum = term::ask_float(console, "Minimum", number(current, "min").value_or(0));
    // The default maximum is the current max, raised to the minimum when below it; a new condition
    // offers the minimum. For example, a minimum of 5 with an old max of 3 offers 5.
    double maximum = term::ask_float(console, "Maximum", std::max(minimum, number(current, "max").value_or(minimum)));
    // Asks again until the maximum is at least the minimum, offering the minimum each time.
    while (maximum < minimum) {
        console.print("The maximum must not be below the minimum (" + pytext::float_str(minimum) + ").",
                      {.markup = false});
        maximum = term::ask_float(console, "Maximum", minimum);
    }
    condition["min"] = number_json(minimum);
    condition["max"] = number_json(maximum);
    return condition;
}

Json ask_conditions(const term::Console& console, Json conditions, const std::string& finish) {
    // A missing or non-array conditions value starts as an empty list.
    if (!conditions.is_array()) conditions = Json::array();
    for (;;) {
        std::string title = conditions.empty() ? "No conditions yet." : "Conditions:";
        for (const std::string& label : condition_labels(conditions)) title += "\n  " + label;
        std::vector<std::string> actions = {k_add};
        // Change and remove are offered only when there is a condition to act on.
        if (!conditions.empty()) {
            actions.push_back(k_change);
            actions.push_back(k_remove);
        }
        actions.push_back(finish);
        const std::string action = actions[choose(console, actions, title)];
        if (action == finish) return conditions;
        if (action == k_add) {
            conditions.push_back(ask_condition(console));
            continue;
        }
        // The labels are rebuilt from the current array, so the chosen index matches the
        // condition's position.
        const std::size_t which = choose(console, condition_labels(conditions),
                                         action == k_change ? "Which condition?" : "Remove which condition?");
        if (action == k_change) {
            conditions[which] = ask_condition(console, conditions[which]);
        } else {
            // Erasing by index shifts the later conditions down by one.
            conditions.erase(which);
        }
    }
}

Scenario publish(const std::string& organization_id, const std::string& project_id) {
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    // The simulators are loaded before any question, so an organization without one fails before
    // the user types anything.
    const std::vector<Simulator> sims = organization_simulators(api, organization_id);
    const term::Console console;
    const std::string name = ask_filled(console, "Scenario name");
    const std::string simulator_id = ask_simulator(console, sims);
    // A new scenario starts from an empty list of conditions.
    const Json conditions = ask_conditions(console, Json::array(), "Publish the scenario");
    return api.projects.scenarios.create(organization_id, project_id,
                                         {.name = name, .simulator_id = simulator_id, .conditions = conditions});
}

Scenario edit(const std::string& organization_id, const std::string& project_id, const std::string& scenario_id) {
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    // The scenario is fetched first, and its values seed every prompt below.
    const Scenario scenario = api.projects.scenarios.get(organization_id, project_id, scenario_id);
    const std::vector<Simulator> sims = organization_simulators(api, organization_id);
    const term::Console console;
    const std::string name = ask_filled(console, "Scenario name", scenario.name);
    // A simulator the organization no longer has can still be kept through the Keep line.
    const std::string simulator_id = ask_simulator(console, sims, scenario.simulatorId);
    const Json conditions = ask_conditions(console, scenario.conditions, "Save the scenario");
    // All three fields are sent, unchanged ones included.
    return api.projects.scenarios.update(organization_id, project_id, scenario_id,
                                         {.name = name, .simulator_id = simulator_id, .conditions = conditions});
}

}  // namespace tarvo_cli::flows::scenario
