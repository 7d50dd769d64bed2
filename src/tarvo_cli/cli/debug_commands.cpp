/*
 * Adds the debug subcommand and writes each debug fact as one info log record. Each key is padded
 * to a fixed width so that the values line up.
 */
#include "tarvo_cli/cli/debug_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"
#include "tarvo_core/utils/debug.hpp"
#include "tarvo_core/utils/logger.hpp"

namespace tarvo_cli::cli::debug_commands {
namespace {

// Keys shorter than this are padded with spaces to 25 characters. Longer keys are left as they
// are, so their values start further right.
constexpr std::size_t k_key_width = 25;

}  // namespace

void register_commands(CLI::App& cli) { cli.add_subcommand("debug", "Print the Debug Information")->callback(debug); }

void debug() {
    const auto logger = tarvo_core::utils::logger::get_logger("tarvo_cli.cli.debug_commands");
    for (const auto& [key, value] : tarvo_core::utils::debug::get_debug_info()) {
        std::string record = key;
        if (record.size() < k_key_width) record.append(k_key_width - record.size(), ' ');
        logger.info(record + " : " + value);
    }
}

}  // namespace tarvo_cli::cli::debug_commands
