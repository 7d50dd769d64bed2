/*
 * Declares the `benchmark` group with its single command, protocol. The callback converts that
 * command's text options into a ProtocolArgs for the entry. Defaults for the options come from a
 * default-constructed ProtocolArgs.
 */
#include "tarvo_cli/cli/benchmark/commands.hpp"

#include "tarvo_cli/cli/benchmark/internal.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"

namespace tarvo_cli::cli::benchmark_commands {
namespace {

// The lines under "Args:" keep their indent when wrapped, because help_screen's wrapping starts
// each wrapped line at its entry's margin.
constexpr std::string_view k_protocol_help = R"(Gets the benchmark for the gRPC protocol overhead

Args:
    sim_name (str, optional): The sim name to use. Defaults to "sim-mujoco".
    env_name (str, optional): The env name to use. Defaults to "walker2d".
    running_time_s (int, optional): The amount of time to run the benchmark. Defaults to 10.
    sim_address (Optional[str], optional): By default, we check on the Docker Hub for the sim_name
    in the tarvo organization. If you want to use a custom sim, you can pass the address here.)";

}  // namespace

std::shared_ptr<CLI::App> cli() {
    auto group = make_group(k_heading);
    declare_protocol(*group, protocol);
    return group;
}

void declare_protocol(CLI::App& group, std::function<void(const ProtocolArgs& args)> entry) {
    CLI::App& cmd = command(group, "protocol", k_protocol_help);
    struct Values {
        // `defaults` must be declared first, since the members after it are initialized from it;
        // this keeps the shown defaults equal to ProtocolArgs's own.
        ProtocolArgs defaults;
        std::string sim_name = defaults.sim_name, env_name = defaults.env_name,
                    running_time_s = std::to_string(defaults.running_time_s), sim_address;
    };
    auto values = std::make_shared<Values>();
    valued(cmd, "--sim-name", values->sim_name, shown_default("", values->sim_name));
    valued(cmd, "--env-name", values->env_name, shown_default("", values->env_name));
    valued(cmd, "--running-time-s", values->running_time_s, shown_default("", values->running_time_s), "INTEGER");
    // Only sim_address keeps its option pointer, since it is the one field passed on as optional.
    const CLI::Option* sim_address = valued(cmd, "--sim-address", values->sim_address, "");
    cmd.callback([=, entry = std::move(entry)] {
        // whole_number names --running-time-s in any error it raises for text that is not a whole
        // number.
        entry(ProtocolArgs{.sim_name = values->sim_name,
                           .env_name = values->env_name,
                           .running_time_s = whole_number(values->running_time_s, "--running-time-s"),
                           .sim_address = given(sim_address, values->sim_address)});
    });
}

}  // namespace tarvo_cli::cli::benchmark_commands
