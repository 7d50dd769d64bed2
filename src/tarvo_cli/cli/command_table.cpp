#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli {

std::shared_ptr<CLI::App> make_group(const std::string& name, const std::string& help) {
    auto group = std::make_shared<CLI::App>(help, name);
    group->set_help_flag("--help", "Show this message and exit.");
    group->require_subcommand(1, 1);
    return group;
}

bool is_group(const CLI::App& app) { return app.get_require_subcommand_min() > 0; }

}  // namespace tarvo_cli::cli
