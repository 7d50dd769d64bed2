/*
 * Shows the name, the trained version and the simulation score of a data-driven sim. _pick_ddm_sim
 * lists the organization's trained data-driven sims and then either matches a reference by name or
 * uuid or asks the user to choose. Each dead end throws exits::Failure with a markup line on
 * standard output. _score then reads the chosen sim's trained build and prints it as plain lines.
 */
#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/interactive.hpp"
#include "tarvo_cli/platform/portal.hpp"
#include "term/console.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::sim_commands {
namespace {

// Plain lines, as the command-line framework's echo writes them.
void echo(const std::string& line) { console().print(line, {.markup = false, .soft_wrap = true}); }

// Ends the command with `line` (markup) on standard output.
[[noreturn]] void end_with(const std::string& line) { throw exits::Failure{line, exits::Channel::out}; }

}  // namespace

void score() { _score(); }

void _score() {
    const auto [api, org_id] = platform::context::connect();
    const Simulator sim = _pick_ddm_sim(api, org_id);
    // Every sim of the list has a trained build.
    const auto build = platform::portal::trained_version(sim).value();
    echo("  name:             " + sim.name);
    echo("  version:          " + std::to_string(build.version));
    // A null score is kept apart from zero, which still prints as a number.
    if (build.simulationScore.is_null()) {
        echo("  simulation_score: not recorded (its training reported no score)");
    } else {
        echo("  simulation_score: " + pytext::json_str(build.simulationScore));
    }
}

Simulator _pick_ddm_sim(const APINoCode& api, const std::string& org_id, const OptionalText& ref) {
    std::vector<Simulator> sims = platform::portal::list_trained_ddm_sims(api, org_id);
    if (sims.empty()) {
        end_with(
            "[yellow]No trained data-driven sims found.[/yellow] Train one with `tarvo sim train <dataset>` or "
            "`tarvo cluster sims`.");
    }
    if (ref && !ref->empty()) {
        // Names can repeat, so every match is collected instead of returning on the first one.
        std::vector<const Simulator*> matches;
        for (const Simulator& sim : sims)
            if (sim.name == *ref || sim.id == *ref) matches.push_back(&sim);
        if (matches.empty()) {
            end_with("[red]No trained data-driven sim named '" + term::escape(*ref) + "' in this organization.[/red]");
        }
        // E.g. two sims both named "demo" end the command with both uuids listed, so the user can
        // pass one of them as an exact reference.
        if (matches.size() > 1) {
            std::vector<std::string> ids;
            for (const Simulator* match : matches) ids.push_back(term::escape(match->id));
            end_with("[red]'" + term::escape(*ref) + "' matches " + std::to_string(matches.size()) +
                     " sims — pass its uuid instead:[/red] " + pytext::join(", ", ids));
        }
        return *matches.front();
    }
    std::vector<std::string> labels;
    labels.reserve(sims.size());
    for (const Simulator& sim : sims) labels.push_back(sim.name + " (uuid: " + sim.id + ")");
    // select_index returns a position in labels, and labels was built in the same order as sims.
    // Because sims is a local copy, the chosen element can be moved out.
    return std::move(sims[platform::interactive::select_index(labels, "Select a sim:")]);
}

}  // namespace tarvo_cli::cli::sim_commands
