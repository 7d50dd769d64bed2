/*
 * Creates a new orchestration project. The training target comes from --type only when it names a
 * known target type, otherwise from a menu.
 */
#include <algorithm>
#include <vector>

#include "exits/exits.hpp"
#include "tarvo_cli/cli/orchestration/commands.hpp"
#include "tarvo_cli/flows/orchestration.hpp"
#include "term/console.hpp"
#include "term/menu.hpp"

namespace tarvo_cli::cli::orchestration_commands {

void new_(const NewArgs& args) {
    const std::vector<std::string> options_type = flows::orchestration::get_training_target_types();
    std::string type;
    if (args.type && std::find(options_type.begin(), options_type.end(), *args.type) != options_type.end()) {
        type = *args.type;
    } else {
        const std::optional<std::size_t> selected_idx =
            term::select(term::Console(), {"[l] local", "[d] docker"}, {.title = "Select a Training Target:"});
        if (!selected_idx) throw exits::Failure{"No training target was chosen; nothing was created."};
        // The chosen position indexes the target-type list, so the list's order must match the two
        // menu labels; at() throws for a position past its end.
        type = options_type.at(*selected_idx);
    }
    flows::orchestration::create(type, args.name, args.location);
}

}  // namespace tarvo_cli::cli::orchestration_commands
