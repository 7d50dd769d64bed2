/*
 * Wraps the term pickers. Each creates a fresh console, shows the title in bold with its markup
 * escaped, and turns a picker that returns no answer into exits::Abort. The chosen indices are
 * then mapped back to option texts or roles. select_field_roles converts role names to start
 * positions and unique flags that line up with the role options for the grid.
 */
#include "tarvo_cli/platform/interactive.hpp"

#include <algorithm>
#include <stdexcept>

#include "exits/exits.hpp"
#include "term/console.hpp"
#include "term/menu.hpp"

namespace tarvo_cli::platform::interactive {
namespace {

std::string heading(std::string_view title) {
    // Escaping keeps markup in the title from restyling the heading; an empty title gives no
    // heading.
    return title.empty() ? std::string() : "[bold]" + term::escape(title) + "[/bold]";
}

}  // namespace

std::string select_one(const std::vector<std::string>& options, std::string_view title) {
    // Going through select_index means the empty-options check applies here too.
    return options[select_index(options, title)];
}

std::size_t select_index(const std::vector<std::string>& options, std::string_view title) {
    // Checked before the picker is drawn.
    if (options.empty()) throw std::invalid_argument("there is nothing to choose from");
    const auto chosen = term::select(term::Console(), options, {.title = heading(title)});
    if (!chosen) throw exits::Abort{};
    return *chosen;
}

std::vector<std::string> select_many(const std::vector<std::string>& options, std::string_view title) {
    const auto chosen = term::select_multiple(term::Console(), options, {.title = heading(title)});
    if (!chosen) throw exits::Abort{};
    std::vector<std::string> out;
    out.reserve(chosen->size());
    for (const std::size_t i : *chosen) out.push_back(options[i]);
    return out;
}

std::map<std::string, std::string> select_field_roles(const std::vector<std::string>& columns,
                                                      const std::vector<std::string>& role_options,
                                                      const std::map<std::string, std::string>& default_roles,
                                                      const std::set<std::string>& unique_roles) {
    // No columns returns an empty map without drawing a grid.
    if (columns.empty()) return {};
    const auto index_of = [&](const std::string& role) {
        const auto it = std::find(role_options.begin(), role_options.end(), role);
        // A role not among the options starts on index 0. Example: with options [None, Sensor,
        // Replica, Datetime], a default of "Action" starts on None.
        return it == role_options.end() ? std::size_t{0} : static_cast<std::size_t>(it - role_options.begin());
    };
    term::GridOptions grid{.title = heading("Choose a role for each column:")};
    for (const std::string& column : columns) {
        const auto it = default_roles.find(column);
        grid.start.push_back(it == default_roles.end() ? 0 : index_of(it->second));
    }
    // One flag per role option, by position. Example: unique {Datetime} over [None, Sensor,
    // Replica, Datetime] gives [false, false, false, true].
    for (const std::string& role : role_options) grid.unique.push_back(unique_roles.count(role) > 0);

    const auto chosen = term::select_grid(term::Console(), columns, role_options, grid);
    if (!chosen) throw exits::Abort{};
    std::map<std::string, std::string> roles;
    // (*chosen)[i] is the role index for column i; if column names repeat, the map keeps the last
    // answer.
    for (std::size_t i = 0; i < columns.size(); ++i) roles[columns[i]] = role_options[(*chosen)[i]];
    return roles;
}

}  // namespace tarvo_cli::platform::interactive
