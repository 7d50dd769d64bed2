#pragma once

// Inside the `sim` group: each command's entry, `_twin` and the pieces its
// tests reach, in the order of the group. Each command is implemented in its
// own sim_<word>.cpp; the consoles in sim_internal.cpp. Not for other groups.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tarvo_cli/cli/sim_commands.hpp"

namespace tarvo_cli::cli::sim_commands {

using Json = nlohmann::ordered_json;

// The name the group's loggers go by.
inline constexpr const char* k_logger_name = "tarvo_cli.cli.sim_commands";

// ---- benchmark

void benchmark(const BenchmarkArgs& args);
// Prints the samples per second of the project at `path`, else of the sim at
// `address`. Throws std::invalid_argument when neither is given.
void _benchmark(const OptionalText& path, const OptionalText& address, long long samples = 1000);

// ---- new (a keyword)

void new_(const NewArgs& args);

// ---- run

void run(const RunArgs& args);
// Serves the project at `path` until it ends or Ctrl-C, then stops it once.
void _run(const std::filesystem::path& path = "./", const std::string& host = "0.0.0.0", int port = 1337,
          const Json& env_init = Json::object());
// The --port text as a port number, with the conversion's error for anything else.
int _port(const std::string& text);
// The --env-init text as the value it spells.
Json _env_init(const std::string& text);

// ---- start, logs, stop, status, info, mappings: with the container commands

}  // namespace tarvo_cli::cli::sim_commands
