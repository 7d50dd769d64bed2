/*
 * Measures a sim's sample rate. benchmark prefers the --path option over the positional path;
 * _benchmark then picks a target, checks that the sample count fits an int, and prints the rate
 * from the sim server utility.
 */
#include <climits>
#include <stdexcept>

#include "pytext/pytext.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_core/networking/sim/sim_server_util.hpp"
#include "term/console.hpp"

namespace tarvo_cli::cli::sim_commands {

void benchmark(const BenchmarkArgs& args) {
    _benchmark(args.path_option ? args.path_option : args.path, args.address, args.samples);
}

void _benchmark(const OptionalText& path, const OptionalText& address, long long samples) {
    if (!path && !address) throw std::invalid_argument("Either `path` or `address` must be provided");
    // An empty path falls back to the address, so path "" with address localhost:1337 targets
    // localhost:1337.
    const std::string target = path && !path->empty() ? *path : address.value_or("");
    if (samples > INT_MAX) throw std::out_of_range("--samples: at most " + std::to_string(INT_MAX) + " samples");
    const double samples_per_s =
        tarvo_core::networking::sim::sim_server_util::benchmark(target, static_cast<int>(samples));
    console().print("Samples per second: " + pytext::float_str(samples_per_s));
}

}  // namespace tarvo_cli::cli::sim_commands
