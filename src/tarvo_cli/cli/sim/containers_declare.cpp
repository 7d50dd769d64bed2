/*
 * Builds the parsed form of each container command: every declare_* adds a subcommand to the
 * group, binds its options into a heap-held record of values, and sets a callback that hands the
 * parsed values to the given entry. Parsing fills that record after the declare_* call has
 * returned, so only the callback reads it. attach_container_commands wires each declaration to its
 * real entry from containers_internal.hpp, so tests can pass entries of their own instead.
 */
#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/kit/command_table.hpp"
#include "tarvo_cli/cli/sim/containers.hpp"
#include "tarvo_cli/cli/sim/containers_internal.hpp"

namespace tarvo_cli::cli::sim_commands {
namespace {

// Raw strings keep the line breaks and the indented Args lists of each help text as written.
constexpr std::string_view k_start_help = R"(Start the given sim

Args:
    sim_container (str): The sim container name to start
    enable_historian (bool, optional): Whether to enable the historian. Defaults to True.
    stream (bool, optional): Whether to stream the logs. Defaults to False.)";

constexpr std::string_view k_stop_help = R"(Stop the given sim or all sims.

Args:
    sim_id (str, optional): The sim id to stop.)";

constexpr std::string_view k_status_help = R"(Get the status of the sims running

Args:
    sim_name (str, optional): The sim name to get the status for. Defaults to None.
    moniker (bool, optional): Whether to get the moniker. Defaults to False.)";

constexpr std::string_view k_info_help = R"(Get more info about a running sim

Args:
    address (str): The address of the sim
    env_id (str): The env id of the sim (e.g., "InvertedPendulum-v4"))";

constexpr std::string_view k_mappings_help =
    "Convert the Sensor and Action space to a JSON defining the variables that exist in those spaces";

}  // namespace

// The order of these calls is the order in which the subcommands are added to the group.
void attach_container_commands(CLI::App& group) {
    declare_start(group, start);
    declare_logs(group, logs);
    declare_stop(group, stop);
    declare_status(group, status);
    declare_info(group, info);
    declare_mappings(group, mappings);
}

void declare_start(
    CLI::App& group,
    std::function<void(const std::string& sim_container, bool enable_historian, bool stream, bool show_name)> entry) {
    CLI::App& cmd = command(group, "start", k_start_help);
    // The initial values are what the entry gets when neither flag of a pair is given: historian
    // on, streaming and name display off, as the help text states.
    struct Values {
        std::string sim_container;
        bool enable_historian = true, stream = false, show_name = false;
    };
    // The record is held by shared_ptr because the options bind to its fields and write them
    // during parsing, after this function's locals are gone; the callback's copy of the pointer
    // keeps the record alive as long as the command.
    auto values = std::make_shared<Values>();
    positional(cmd, "sim_container", values->sim_container, "");
    flag_pair(cmd, "--enable-historian", "--no-enable-historian", values->enable_historian);
    flag_pair(cmd, "--stream", "--no-stream", values->stream);
    flag_pair(cmd, "--show-name", "--no-show-name", values->show_name);
    // The callback copies the shared pointer and takes ownership of entry, so it holds everything
    // it needs when it runs after parsing.
    cmd.callback([=, entry = std::move(entry)] {
        entry(values->sim_container, values->enable_historian, values->stream, values->show_name);
    });
}

void declare_logs(CLI::App& group, std::function<void(const std::string& sim_id, bool stream)> entry) {
    CLI::App& cmd = command(group, "logs", "Get the logs of the given sim");
    struct Values {
        std::string sim_id;
        bool stream = false;
    };
    auto values = std::make_shared<Values>();
    positional(cmd, "sim_id", values->sim_id, "");
    flag_pair(cmd, "--stream", "--no-stream", values->stream);
    cmd.callback([=, entry = std::move(entry)] { entry(values->sim_id, values->stream); });
}

void declare_stop(CLI::App& group, std::function<void(const OptionalText& sim_id)> entry) {
    CLI::App& cmd = command(group, "stop", k_stop_help);
    // The single string is shared the same way as the records of the other commands.
    auto sim_id = std::make_shared<std::string>();
    // The option handle is kept so that given can combine it with the bound string into the
    // OptionalText that stop takes, rather than a bare string.
    const CLI::Option* option = valued(cmd, "--sim-id", *sim_id, "");
    cmd.callback([=, entry = std::move(entry)] { entry(given(option, *sim_id)); });
}

void declare_status(CLI::App& group, std::function<void(const OptionalText& sim_name, bool moniker)> entry) {
    CLI::App& cmd = command(group, "status", k_status_help);
    struct Values {
        std::string sim_name;
        bool moniker = false;
    };
    auto values = std::make_shared<Values>();
    const CLI::Option* sim_name = valued(cmd, "--sim-name", values->sim_name, "");
    flag_pair(cmd, "--moniker", "--no-moniker", values->moniker);
    cmd.callback([=, entry = std::move(entry)] { entry(given(sim_name, values->sim_name), values->moniker); });
}

void declare_info(
    CLI::App& group,
    std::function<void(const std::string& address, const std::string& name, const std::string& env_id)> entry) {
    CLI::App& cmd = command(group, "info", k_info_help);
    struct Values {
        std::string address, name, env_id;
    };
    auto values = std::make_shared<Values>();
    // Unlike stop, status and mappings, these three values are passed on as plain strings, so an
    // omitted option reaches info as its empty initial value; info rejects the case where both
    // address and name are empty.
    valued(cmd, "--address", values->address, "");
    valued(cmd, "--name", values->name, "");
    valued(cmd, "--env-id", values->env_id, "");
    cmd.callback([=, entry = std::move(entry)] { entry(values->address, values->name, values->env_id); });
}

void declare_mappings(CLI::App& group,
                      std::function<void(const OptionalText& image, const OptionalText& address)> entry) {
    CLI::App& cmd = command(group, "mappings", k_mappings_help);
    struct Values {
        std::string image, address;
    };
    auto values = std::make_shared<Values>();
    // Both handles are kept so that each option becomes its own OptionalText; when both are given,
    // _mappings uses the image.
    const CLI::Option* image = valued(cmd, "--image", values->image, "");
    const CLI::Option* address = valued(cmd, "--address", values->address, "");
    cmd.callback(
        [=, entry = std::move(entry)] { entry(given(image, values->image), given(address, values->address)); });
}

}  // namespace tarvo_cli::cli::sim_commands
