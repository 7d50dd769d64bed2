/*
 * Builds the `historian` command group and wires each subcommand to its entry. `cli` declares
 * clean, stop, status and start in that order. Each `declare_*` function registers a command,
 * attaches its options and sets a callback. Option values live in heap objects shared with that
 * callback, because parsing fills them after the declaring function has returned. The entries are
 * passed in as functions, so the table can be built with other entries.
 */
#include "tarvo_cli/cli/historian/commands.hpp"

#include "tarvo_cli/cli/historian/internal.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"

namespace tarvo_cli::cli::historian_commands {
namespace {

// Help text for `status`; each flag named here is registered as a paired on/off switch below.
constexpr std::string_view k_status_help = R"(View the status of the running containers and the ports they are using

Args:
    moniker_historian (bool, optional): Whether to show the moniker of the historian. Defaults to False.
    moniker_emqx (bool, optional): Whether to show the moniker of the emqx container. Defaults to False.
    is_docker_host (bool, optional): Whether to show the docker host or system host to connect. Defaults to False.)";

}  // namespace

std::shared_ptr<CLI::App> cli() {
    auto group = make_group(k_heading);
    declare_clean(*group, clean);
    declare_stop(*group, stop);
    // The command's result is the caller's, not the command line's.
    declare_status(*group, [](bool moniker_historian, bool moniker_emqx, bool is_docker_host, bool return_str) {
        // The optional moniker that `status` returns is dropped here.
        status(moniker_historian, moniker_emqx, is_docker_host, return_str);
    });
    declare_start(*group, start);
    return group;
}

// `clean` takes no options; the entry runs as the command's callback.
void declare_clean(CLI::App& group, std::function<void()> entry) {
    command(group, "clean", "Cleanup the resources used by the historian").callback(std::move(entry));
}

void declare_stop(CLI::App& group, std::function<void()> entry) {
    command(group, "stop", "Stop the Historian").callback(std::move(entry));
}

// Each of the four flags has a `--no-` twin, and all four start false.
void declare_status(
    CLI::App& group,
    std::function<void(bool moniker_historian, bool moniker_emqx, bool is_docker_host, bool return_str)> entry) {
    CLI::App& cmd = command(group, "status", k_status_help);
    struct Values {
        bool moniker_historian = false, moniker_emqx = false, is_docker_host = false, return_str = false;
    };
    // Shared ownership keeps the flag values alive inside the callback after this function
    // returns.
    auto values = std::make_shared<Values>();
    flag_pair(cmd, "--moniker-historian", "--no-moniker-historian", values->moniker_historian);
    flag_pair(cmd, "--moniker-emqx", "--no-moniker-emqx", values->moniker_emqx);
    flag_pair(cmd, "--is-docker-host", "--no-is-docker-host", values->is_docker_host);
    flag_pair(cmd, "--return-str", "--no-return-str", values->return_str);
    // The values are read when the command runs, after parsing has set them.
    cmd.callback([=, entry = std::move(entry)] {
        entry(values->moniker_historian, values->moniker_emqx, values->is_docker_host, values->return_str);
    });
}

void declare_start(CLI::App& group, std::function<void(const OptionalText& output_path)> entry) {
    CLI::App& cmd = command(group, "start", "Start the Historian");
    // The text lives on the heap so the parser can write it after this function has returned.
    auto output_path = std::make_shared<std::string>();
    const CLI::Option* option = valued(cmd, "--output-path", *output_path, "");
    // The option is handed to `given` together with its text, and `given` builds the optional path
    // the entry receives.
    cmd.callback([=, entry = std::move(entry)] { entry(given(option, *output_path)); });
}

}  // namespace tarvo_cli::cli::historian_commands
