/*
 * Builds the `job` command group and wires list, stop, submit and start to their entries. Each
 * `declare_*` function registers one command, binds its arguments to heap values shared with the
 * callback, and calls the entry when the command runs. For options that may be absent, the option
 * pointer is kept so `given` can turn the option and its text into an optional argument.
 */
#include "tarvo_cli/cli/job/commands.hpp"

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/kit/command_table.hpp"

namespace tarvo_cli::cli::job_commands {

std::shared_ptr<CLI::App> cli() {
    auto group = make_group(k_heading);
    declare_list(*group, list);
    declare_stop(*group, stop);
    declare_submit(*group, submit);
    declare_start(*group, start);
    return group;
}

void declare_list(CLI::App& group, std::function<void()> entry) {
    CLI::App& cmd = command(group, "list", "List the jobs on the connected local compute node");
    // `list` takes no arguments, so the callback calls the entry directly.
    cmd.callback([entry = std::move(entry)] { entry(); });
}

void declare_stop(CLI::App& group, std::function<void(const std::string& job_id)> entry) {
    CLI::App& cmd = command(group, "stop", "Stop the provided training job");
    auto job_id = std::make_shared<std::string>();
    // The job id is a positional argument, filled in during parsing and read by the callback.
    positional(cmd, "job_id", *job_id, "");
    cmd.callback([=, entry = std::move(entry)] { entry(*job_id); });
}

void declare_submit(
    CLI::App& group,
    std::function<void(const OptionalText& orchestration, const OptionalText& orchestration_json)> entry) {
    CLI::App& cmd = command(group, "submit", "");
    struct Values {
        std::string orchestration, orchestration_json;
    };
    // Both orchestration texts share one heap object that the callback keeps alive.
    auto values = std::make_shared<Values>();
    const CLI::Option* orchestration = valued(cmd, "--orchestration", values->orchestration, "");
    const CLI::Option* orchestration_json = valued(cmd, "--orchestration-json", values->orchestration_json, "");
    cmd.callback([=, entry = std::move(entry)] {
        // Both optionals are passed on as they are; `submit` checks that exactly one is present.
        entry(given(orchestration, values->orchestration), given(orchestration_json, values->orchestration_json));
    });
}

}  // namespace tarvo_cli::cli::job_commands

namespace tarvo_cli::cli::job_commands {

void declare_start(CLI::App& group, std::function<void(const StartArgs& args)> entry) {
    CLI::App& cmd = command(group, "start", "");
    // The copy holds the defaults: json path "." and resume false. Parsing overwrites them only
    // when the options are given.
    auto values = std::make_shared<StartArgs>();
    // The ids are parsed into plain strings, because the `StartArgs` fields are optionals and the
    // option pointers are needed to build them.
    auto job_id = std::make_shared<std::string>();
    auto k8s_id = std::make_shared<std::string>();
    const CLI::Option* job_id_option = valued(cmd, "--job-id", *job_id, "");
    const CLI::Option* k8s_id_option = valued(cmd, "--k8s-id", *k8s_id, "");
    valued(cmd, "--json-path", values->json_path, "");
    flag_pair(cmd, "--resume", "--no-resume", values->resume);
    cmd.callback([=, entry = std::move(entry)] {
        // A fresh copy each run, so filling in the ids never touches the shared defaults.
        StartArgs args = *values;
        args.job_id = given(job_id_option, *job_id);
        args.k8s_id = given(k8s_id_option, *k8s_id);
        entry(args);
    });
}

}  // namespace tarvo_cli::cli::job_commands
