#pragma once

// Inside the `compute` group: what its commands share (console, the compose
// stack and its calls, the local probes, the grants file), then each
// command's entry, `_twin` and the pieces its tests reach, in the order of the
// group. Each command is implemented in its own compute/<word>.cpp; the shared
// part in compute/internal.cpp. Not for other groups.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/lock.hpp"
#include "process/process.hpp"
#include "pytext/ordered_json.hpp"
#include "tarvo_cli/cli/compute/commands.hpp"
#include "tarvo_cli/platform/ml_jobs.hpp"
#include "term/console.hpp"

namespace tarvo_cli::cli::compute_commands {

using Json = pytext::ordered_json;
using Environment = std::map<std::string, std::string>;

// ---- shared by the group

// The group's console (standard output).
const term::Console& console();

// The stack's compose file: the one tarvo carries, written under ~/.tarvo
// (only when it differs) so `docker compose -f` can read it.
std::filesystem::path COMPOSE_FILE();

// Every compose call names this project, so that no other stack whose compose
// file lies in a folder of the same name is flushed or taken down.
inline constexpr std::string_view k_compose_project_name = "tarvo-compute";

// `docker compose -f COMPOSE_FILE <args...>` with the project name fixed and
// `env` set on top of this process's environment.
process::Command compose_command(std::vector<std::string> args, Environment env = {});

// Runs `command` even when a stop was asked for before it starts (the stack
// must come down); the request is kept and raised afterwards by the caller's
// next wait. A new stop while it runs ends it.
process::Result run_to_the_end(const process::Command& command);

// Held by connect from its machine checks to the remembered cluster, and by
// disconnect from its read of the state to its deletion, so that one run at a
// time changes this machine's connection: never two clusters, never a
// connection forgotten under a new one. A run that finds it held waits a few
// seconds (Ctrl-C ends the wait), then refuses. The state store's own lock of
// each write is another file, so it is still taken inside.
files::SavedFileLock hold_the_connection();

// Whether `docker info` ends with status 0. process::SpawnError when there is no docker to run.
bool check_docker_daemon();

// Whether `docker compose version` ends with status 0: the stack needs compose
// behind the docker tool. process::SpawnError when there is no docker to run.
bool check_docker_compose();

// Empties the stack's Redis (`exec -T redis redis-cli FLUSHALL`), trying
// `retries` times `delay` apart; a yellow warning when every try failed.
void flush_stale_session_cache(int retries = 10, std::chrono::duration<double> delay = std::chrono::seconds(1),
                               platform::ml_jobs::Clock& clock = platform::ml_jobs::system_clock());

// The organization uuids of the grants CSV at `path_arg` (first column,
// canonical, first occurrence kept; record 1 may be a header). A missing
// file, a bad cell, an unreadable file or one naming no organization at all
// is an exits::Failure whose message starts with `flag`.
std::vector<std::string> read_grants_csv(const std::string& path_arg, std::string_view flag);

// ---- connect (compute/connect.cpp)

void connect(const ConnectArgs& args);
void _connect(const OptionalText& name_arg, const OptionalText& organization_id_arg, const OptionalText& managed_arg,
              bool no_update, const OptionalText& development_arg);

// The TARVO_ENV the stack runs with: the test environment runs against staging.
std::string stack_environment(const std::string& tarvo_env);

// ---- disconnect (compute/disconnect.cpp)

void disconnect();
void _disconnect();

// Asks the node at `base_url` to end its jobs: the answer's object on 200,
// else an empty object (after a yellow line for another status, a time-out or
// a broken connection; nothing when the node is not there at all).
Json _shutdown_jobs(const std::string& base_url);

}  // namespace tarvo_cli::cli::compute_commands
