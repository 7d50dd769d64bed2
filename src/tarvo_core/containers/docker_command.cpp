/*
 * Runs the docker tool as a child process: argv is the executable name then the caller's
 * arguments, with the options' environment and one output mode for both stdout and stderr.
 */
#include "tarvo_core/containers/docker_command.hpp"

namespace tarvo_core::containers::docker_command {

Result run(const std::vector<std::string>& args, const Options& options) {
    process::Command spec;
    spec.argv.reserve(args.size() + 1);
    spec.argv.emplace_back(k_executable);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = options.env;
    spec.stdout_mode = options.output;
    spec.stderr_mode = options.output;
    process::Result result = process::run(spec);
    return {result.status, std::move(result.out), std::move(result.err)};
}

}  // namespace tarvo_core::containers::docker_command
