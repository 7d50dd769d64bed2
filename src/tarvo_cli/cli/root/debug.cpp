/*
 * Adds debug to the root application, which logs each debug fact as one info record with the key
 * and value aligned.
 */
#include "tarvo_cli/cli/root/debug.hpp"

#include "tarvo_cli/cli/kit/command_table.hpp"
#include "tarvo_core/logging/debug.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "utf8/utf8.hpp"

namespace tarvo_cli::cli::debug_commands {
namespace {

constexpr std::size_t k_key_width = 25;

}  // namespace

void register_commands(CLI::App& cli) { cli.add_subcommand("debug", "Print the Debug Information")->callback(debug); }

void debug() {
    const auto logger = tarvo_core::logging::logger::get_logger("tarvo_cli.cli.debug_commands");
    for (const auto& [key, value] : tarvo_core::logging::debug::get_debug_info()) logger.info(_record(key, value));
}

std::string _record(const std::string& key, const std::string& value) {
    std::string record = key;
    // Width is counted in decoded characters, not bytes, so a key with accented letters pads like
    // a plain one; e.g. a 7-character key gets 18 blanks before " : ".
    const std::size_t characters = utf8::decode(key).size();
    if (characters < k_key_width) record.append(k_key_width - characters, ' ');
    return record + " : " + value;
}

}  // namespace tarvo_cli::cli::debug_commands
