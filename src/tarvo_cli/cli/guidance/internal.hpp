#pragma once

// Inside the `guidance` group: its console, then each command's entry and
// twin. The item folder, its manifest and publishing belong to
// tarvo_cli::flows::guidance. Not for other groups.

#include <string>
#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_cli/cli/guidance/commands.hpp"
#include "term/console.hpp"
#include "term/table.hpp"

namespace tarvo_cli::cli::guidance_commands {

// The group's console (standard output).
const term::Console& console();

// `new` is a keyword.
void new_(const std::string& name, const std::string& type, const std::string& location);

void publish(const std::string& path, const OptionalText& path_option);
void _publish(const std::string& path);

void list();
void _list();
// The items in the platform's order: name, type, uuid.
term::Table _guidance_table(const std::vector<tarvo_api::contract::records::GuidanceItem>& items);

}  // namespace tarvo_cli::cli::guidance_commands
